// A local HTTPS server for the API benchmarks: answers every request with one service reply and
// closes a connection after 5 requests (httplib's keep-alive limit). Writes "<base URL> <CA file>"
// to the file named by its first argument, then serves until SIGTERM or SIGINT. On SIGUSR1 it
// writes "<TLS handshakes> <resumed handshakes>" so far to that file with ".counts" appended.
#include "tests/support/HttpsTestServer.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGUSR1) return 0;
        const std::string counts = std::string(argv[1]) + ".counts";
        {
            std::ofstream out(counts + ".new");
            out << server.handshakeCount() << " " << server.resumedHandshakeCount() << "\n";
        }
        std::rename((counts + ".new").c_str(), counts.c_str());
    }
}
