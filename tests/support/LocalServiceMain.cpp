// vorka-local-service: the service's REST API on loopback for end-to-end tests and local runs.
//
//   vorka-local-service --state FILE [--port N] [--log FILE] [--info FILE]
//
// Prints one JSON line {"port": N, "baseURL": "...", "caFile": "..."} to stdout (and writes it
// to --info FILE when given), then serves until SIGINT or SIGTERM.

#include "tests/support/LocalService.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr << "usage: vorka-local-service --state FILE [--port N] [--log FILE] [--info FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path stateFile, infoFile;
    vorka::test::LocalService::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--state")
            stateFile = value;
        else if (arg == "--port")
            options.port = std::stoi(value);
        else if (arg == "--log")
            options.requestLog = value;
        else if (arg == "--info")
            infoFile = value;
        else
            return usage();
    }
    if (stateFile.empty()) return usage();

    // Block the stop signals before any thread starts, then wait for one of them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        vorka::test::LocalService service(vorka::test::LocalService::readState(stateFile), options);
        const std::string info = "{\"port\": " + std::to_string(service.port()) + ", \"baseURL\": \"" +
                                 service.baseURL() + "\", \"caFile\": \"" + service.caFile() + "\"}";
        if (!infoFile.empty()) {
            // Written under another name first, so a reader never sees half a line.
            const auto partial = infoFile.string() + ".partial";
            std::ofstream(partial) << info << '\n';
            std::filesystem::rename(partial, infoFile);
        }
        std::cout << info << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "vorka-local-service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
