#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorka::test {

// Ends a fuzzer's run as a crash, which libFuzzer keeps with the input that made it.
[[noreturn]] inline void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "finding: %s: %s\n", what, detail.substr(0, 300).c_str());
    std::abort();
}

} // namespace vorka::test
