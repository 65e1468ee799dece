#pragma once

#include <cstdio>
#include <string_view>

namespace vorka::process {

// The desktop app's identifier: its keyring items, its data folder and the hand-off group are named
// after it; the tunnel provider's is this + ".systemextension".
inline constexpr const char* appBundleIdentifier = "app.vorka.client";

// A person's -h/--help or --version, given as a program's only argument (or, with `leading`, as its
// first): prints `usage`, or "NAME VERSION", on standard output and returns true. Programs that
// others run with arguments of their own answer before they read them.
inline bool answeredInfo(int argc, char** argv, const char* name, const char* usage, const char* version,
                         bool leading = false) {
    if (argc < 2 || (argc > 2 && !leading)) return false;
    const std::string_view argument = argv[1];
    if (argument == "-h" || argument == "--help") {
        std::fputs(usage, stdout);
        return true;
    }
    if (argument == "--version") {
        std::printf("%s %s\n", name, version);
        return true;
    }
    return false;
}

} // namespace vorka::process
