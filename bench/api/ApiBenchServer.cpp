// A local HTTPS server for the API benchmarks: answers every request with one service reply.
// Writes "<base URL> <CA file>" to the file named by its first argument, then serves until
// its standard input closes.
#include "tests/support/HttpsTestServer.h"

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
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
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
