// vorka-openvpn-check FILE: runs a server profile through the same reader, allow-list and writer
// the provider uses. Prints the profile openvpn would be given and exits 0, or prints why the
// profile is refused and exits 1. What was dropped or changed goes to stderr.

#include "platform/process/ProgramInfo.h"
#include "tunnel/openvpn/ProfileEvaluator.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

namespace {
const char* const kUsage =
    "usage: vorka-openvpn-check FILE\n"
    "Reads an OpenVPN client profile as the VPN service's tunnel provider does. Prints the profile\n"
    "openvpn would be given and exits 0, or prints why the profile is refused (an option that is\n"
    "not allowed, or one openvpn would not start with) and exits 1. What is dropped or changed is\n"
    "noted on standard error. Exits 2 when FILE cannot be read.\n";
} // namespace

int main(int argc, char** argv) {
    if (vorka::process::answeredInfo(argc, argv, "vorka-openvpn-check", kUsage, VORKA_VERSION)) return 0;
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        if (argc == 2) std::cerr << "vorka-openvpn-check: unknown option " << argv[1] << "\n";
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "vorka-openvpn-check: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    try {
        auto profile = vorka::tunnel::ProfileEvaluator::canonicalize(text.str());
        for (const auto& note : profile.notes)
            std::cerr << note << "\n";
        std::cout << profile.text();
        return 0;
    } catch (const vorka::tunnel::OpenVPNAdapterError& error) {
        std::cout << error.what() << "\n";
        return 1;
    }
}
