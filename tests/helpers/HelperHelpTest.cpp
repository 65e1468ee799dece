// The helpers that openvpn, charon and vorka-vpnd run, asked for their usage by a person.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
};

// The program's standard output and exit code; its standard error is thrown away.
Result run(const std::string& command) {
    Result result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(HelperPrograms, HelpPrintsTheUsageAndExitsZero) {
    struct Case {
        const char* path;
        const char* usage;
    };
    for (const Case& helper :
         {Case{VORKA_OPENVPN_UP, "usage: vorka-openvpn-up SOCKET"},
          Case{VORKA_IKEV2_UPDOWN, "usage: vorka-ikev2-updown SOCKET"}, Case{VORKA_PROVIDER, "usage: "}}) {
        // With neither a socket nor a channel around, as a person at a terminal runs it.
        const auto result = run(std::string("env -i ") + helper.path + " --help");
        EXPECT_EQ(result.exitCode, 0) << helper.path;
        EXPECT_EQ(result.out.rfind(helper.usage, 0), 0u) << helper.path << ": " << result.out;
        EXPECT_NE(result.out.find("It is not run by hand."), std::string::npos) << result.out;
    }
    // The provider's usage names its one argument.
    EXPECT_NE(run(std::string(VORKA_PROVIDER) + " --help").out.find("--vpnd-fd N"), std::string::npos);
}

TEST(HelperPrograms, WithoutTheirArgumentTheyStillFail) {
    for (const char* path : {VORKA_OPENVPN_UP, VORKA_IKEV2_UPDOWN, VORKA_PROVIDER}) {
        const auto result = run(std::string("env -i ") + path);
        EXPECT_NE(result.exitCode, 0) << path;
        EXPECT_EQ(result.out, "") << path;
    }
}

} // namespace
