// A local HTTPS server for the API benchmarks: answers every request with one service reply.
// Writes "<base URL> <CA file>" to the file named by its first argument, then serves until
// SIGTERM or SIGINT.
#include "tests/support/HttpsTestServer.h"

#include <csignal>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (argc < 2) {
        std::cerr << "usage: vorka-bench-api-server <info file>\n";
        return 2;
    }
    vorka::test::HttpsTestServer server([](const vorka::test::RecordedRequest&) {
        return vorka::test::ScriptedReply::json(
            R"({"status": true, "data": {"code": "OK", "message": "benchmark reply"}})");
    });
    {
        std::ofstream info(argv[1]);
        info << server.baseURL() << " " << server.caFile() << "\n";
    }
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
