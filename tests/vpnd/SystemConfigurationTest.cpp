/*
 * Checks how vpnd reads its options, at two levels. The command-line test runs the built program
 * through a shell and compares its whole output and exit code, while the others call parseOptions
 * in this process and look at the result or the exception. In the fixture, write puts text in a
 * configuration file inside a temporary folder, and parse names that file with --config and
 * returns the system part of the parsed options. The fixture's tests are skipped unless they run
 * as root.
 */
#include "tests/support/TempFolder.h"
#include "vpnd/Options.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace vorka;
namespace fs = std::filesystem;

// The program as a person runs it: its output (both streams) and exit code.
std::pair<std::string, int> runVpnd(const std::string& arguments) {
    // popen hands the line to a shell, which splits the arguments at spaces and, through 2>&1,
    // puts both streams into the one pipe.
    FILE* pipe = ::popen((std::string(VPND_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    // Read to the end before pclose: closing early could end a program that is still writing.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A program ended by a signal has no exit code; -1 stands for that and cannot equal a real
    // one, which is 0 to 255.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(VpndCommandLine, HelpPrintsTheUsageAndAMistakeSaysWhatIsWrong) {
    for (const char* help : {"--help", "-h", "--socket /x --help"}) {
        const auto [output, code] = runVpnd(help);
        EXPECT_EQ(code, 0) << help;
        EXPECT_EQ(output, vpnd::kUsage) << help;
    }
    for (const auto& [arguments, error] :
         {std::pair{"--socket", "--socket needs a value"}, std::pair{"--bogus", "unknown option --bogus"},
          std::pair{"--bogus x", "unknown option --bogus"}}) {
        const auto [output, code] = runVpnd(arguments);
        EXPECT_EQ(code, 2) << arguments;
        EXPECT_EQ(output, std::string("vorka-vpnd: ") + error + "\n" + vpnd::kUsage) << arguments;
    }
}

class SystemConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the configuration file must be root's";
    }
    vpnd::SystemConfiguration parse(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--config", file_};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return vpnd::parseOptions(arguments).tunnel.system;
    }
    // The temporary stream closes at the end of its statement, so the text is on file before the
    // mode is set. Setting the mode explicitly keeps the umask out of the result.
    void write(const std::string& text, fs::perms mode = fs::perms(0644)) {
        std::ofstream(file_, std::ios::trunc) << text;
        fs::permissions(file_, mode);
    }

    // Members are initialised in the order declared: dir_ needs temp_, and file_ needs dir_.
    vorka::test::TempFolder temp_{"vorka-vpnd-conf"};
    std::string dir_ = temp_.string();
    std::string file_ = dir_ + "/vpnd.conf";
};

} // namespace

TEST_F(SystemConfigurationTest, BuiltInThenRootsFileThenTheCommandLine) {
    // Nothing has been written yet, so this also shows that a missing file is accepted and leaves
    // the built-in values.
    const auto builtIn = parse();
    EXPECT_EQ(builtIn.apiBaseURL.rfind("https://", 0), 0u);
    EXPECT_EQ(builtIn.handoffParent, "/var/lib/app.vorka.client.handoff");
    EXPECT_EQ(builtIn.openvpnUser, "vorka-openvpn");

    write("# the test service\n  api-base-url = https://127.0.0.1:8443  # local\n\nhandoff-dir=/srv/handoff\n"
          "openvpn-user = nm-openvpn\n");
    const auto fromFile = parse();
    EXPECT_EQ(fromFile.apiBaseURL, "https://127.0.0.1:8443");
    EXPECT_EQ(fromFile.handoffParent, "/srv/handoff");
    EXPECT_EQ(fromFile.openvpnUser, "nm-openvpn");

    // Precedence goes key by key: the hand-off folder is not given here, so the file's
    // /srv/handoff stays while the other two change.
    const auto overridden = parse({"--api-base-url", "https://[::1]:9", "--openvpn-user", "vpn_1"});
    EXPECT_EQ(overridden.apiBaseURL, "https://[::1]:9");
    EXPECT_EQ(overridden.handoffParent, "/srv/handoff");
    EXPECT_EQ(overridden.openvpnUser, "vpn_1");
}

TEST_F(SystemConfigurationTest, RefusesAFileOthersCouldChangeAndValuesThatAreNotSafe) {
    using Arrange = std::function<void()>;
    const struct {
        const char* name;
        Arrange arrange;
        std::vector<std::string> extra;
        // Selects the expected exception. invalid_argument is a logic_error and not a
        // runtime_error, so neither expectation accepts the other kind.
        bool usage; // refused as a bad value rather than a bad file
    } cases[] = {
        {"file writable by its group",
         [&] { write("api-base-url = https://a\n", fs::perms(0664)); },
         {},
         false},
        {"file of another user",
         [&] {
             write("api-base-url = https://a\n");
             // Only the owner differs from a file that would be accepted. A failed ASSERT leaves
             // just this lambda, and the loop still goes on to parse.
             ASSERT_EQ(::chown(file_.c_str(), 54321, 0), 0);
         },
         {},
         false},
        {"folder writable by all",
         [&] {
             write("api-base-url = https://a\n");
             fs::permissions(dir_, fs::perms(0777));
         },
         {},
         false},
        {"file is a link",
         [&] {
             std::ofstream(dir_ + "/real") << "api-base-url = https://a\n";
             fs::create_symlink(dir_ + "/real", file_);
         },
         {},
         false},
        {"unknown key", [&] { write("api-host = a\n"); }, {}, false},
        {"line without value", [&] { write("api-base-url\n"); }, {}, false},
        {"plain http in the file", [&] { write("api-base-url = http://127.0.0.1:8080\n"); }, {}, true},
        {"plain http on the command line", [] {}, {"--api-base-url", "http://127.0.0.1:8080"}, true},
        {"a path in the URL", [] {}, {"--api-base-url", "https://a/evil"}, true},
        {"relative hand-off folder", [] {}, {"--handoff-dir", "handoff"}, true},
        {"openvpn user that is an option", [] {}, {"--openvpn-user", "--daemon"}, true},
        {"openvpn user with a space", [&] { write("openvpn-user = a b\n"); }, {}, true},
        {"empty openvpn user", [&] { write("openvpn-user =\n"); }, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row: a folder left at 0777 would get later rows refused for the
        // wrong reason. Removing the file also drops a foreign owner, which rewriting would keep,
        // and frees the name for the link.
        fs::permissions(dir_, fs::perms(0700));
        fs::remove(file_);
        c.arrange();
        if (c.usage)
            EXPECT_THROW(parse(c.extra), std::invalid_argument);
        else
            EXPECT_THROW(parse(c.extra), std::runtime_error);
    }
}

// vpnd never writes /etc/resolv.conf itself, where nothing would hold it against another program's
// writes: without a file of the tests' own it asks the writer on the package's socket.
TEST(DaemonOptions, TheResolverFileIsTheWritersUnlessATestNamesItsOwn) {
    // Outside the fixture, so this runs without root too.
    const auto plain = vpnd::parseOptions({});
    EXPECT_FALSE(plain.resolvConf);
    EXPECT_EQ(plain.resolverSocket, std::string(vpnd::kResolverSocket));
    const auto own = vpnd::parseOptions({"--resolv-conf", "/etc/netns/bed/resolv.conf"});
    EXPECT_EQ(own.resolvConf, "/etc/netns/bed/resolv.conf");
}
