// The helpers that openvpn, charon and vorka-vpnd run, asked for their usage by a person.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Result {
    int exitCode = -1;
    std::string out;
};

// The program's standard output and exit code; its standard error is thrown away (with
// `errors`, its standard error instead of its output).
Result run(const std::string& command, bool errors = false) {
    Result result;
    FILE* pipe = ::popen((command + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null")).c_str(), "r");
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

// Every installed program, asked by a person: help and version on standard output with exit 0,
// an unknown option refused with exit 2; none needs a display, a socket or root for it.
TEST(InstalledPrograms, AnswerHelpVersionAndUnknownOptions) {
    struct Case {
        const char* path;
        const char* name;
        const char* usage;
    };
    const Case programs[] = {
#ifdef VORKA_APP
        {VORKA_APP, "vorka", "usage: vorka "},
#endif
        {VORKA_VPND, "vorka-vpnd", "usage: vorka-vpnd "},
        {VORKA_PROVIDER, "vorka-provider", "usage: vorka-provider --vpnd-fd N"},
        {VORKA_OPENVPN_CHECK, "vorka-openvpn-check", "usage: vorka-openvpn-check FILE"},
        {VORKA_OPENVPN_UP, "vorka-openvpn-up", "usage: vorka-openvpn-up SOCKET"},
        {VORKA_IKEV2_UPDOWN, "vorka-ikev2-updown", "usage: vorka-ikev2-updown SOCKET"},
        {VORKA_RESOLVER, "vorka-resolver", "usage: vorka-resolver "},
    };
    const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    for (const Case& program : programs) {
        const std::string quiet = std::string("env -i ") + program.path;
        for (const char* help : {"--help", "-h"}) {
            const auto result = run(quiet + " " + help);
            EXPECT_EQ(result.exitCode, 0) << program.name << " " << help;
            EXPECT_EQ(result.out.rfind(program.usage, 0), 0u)
                << program.name << " " << help << ": " << result.out;
        }
        const auto version = run(quiet + " --version");
        EXPECT_EQ(version.exitCode, 0) << program.name;
        EXPECT_EQ(firstLine(version.out), std::string(program.name) + " " + VORKA_VERSION) << version.out;
    }
    // An unknown option: exit 2, and the first line on standard error says so (none starts).
    for (const Case& program : programs) {
        const auto result = run(std::string("env -i ") + program.path + " --bogus", true);
        EXPECT_EQ(result.exitCode, 2) << program.name;
        EXPECT_EQ(firstLine(result.out), std::string(program.name) + ": unknown option --bogus")
            << result.out;
    }
#ifdef VORKA_APP
    // The window passes Qt's own options, with their values, on to Qt; what follows them is still read.
    for (const char* arguments : {"-platform offscreen --hlep", "--style=Fusion -reverse --hlep"}) {
        const auto result = run(std::string("env -i ") + VORKA_APP + " " + arguments, true);
        EXPECT_EQ(result.exitCode, 2) << arguments;
        EXPECT_EQ(firstLine(result.out), "vorka: unknown option --hlep") << arguments << ": " << result.out;
    }
#endif
}

TEST(HelperPrograms, WithoutTheirArgumentTheyStillFail) {
    for (const char* path : {VORKA_OPENVPN_UP, VORKA_IKEV2_UPDOWN, VORKA_PROVIDER}) {
        const auto result = run(std::string("env -i ") + path);
        EXPECT_NE(result.exitCode, 0) << path;
        EXPECT_EQ(result.out, "") << path;
    }
}

} // namespace
