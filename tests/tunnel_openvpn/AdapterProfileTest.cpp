// What the adapter hands openvpn: the profile it wrote itself, never the server's text. openvpn is
// played by a script that keeps a copy of the file it is given.

#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"
#include "tunnel/openvpn/ProfileEvaluator.h"

#include "ProfileSamples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace vorka::tunnel;
namespace samples = vorka::tunnel::samples;
namespace fs = std::filesystem;

namespace {

class Recorder : public OpenVPNAdapterDelegate {
public:
    void applyNetworkSettings(std::optional<TunnelNetworkSettings>, SettingsCompletion completion) override {
        completion(std::nullopt);
    }
    void onAdapterEvent(int, const std::optional<std::string>&) override {}
    void onAdapterError(const OpenVPNAdapterError& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error.what());
    }
    std::vector<std::string> errorTexts() {
        std::lock_guard lock(mutex);
        return errors;
    }
    void onAdapterLogLine(const std::string& line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Condition> bool waitFor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

TEST(AdapterProfile, OpenVPNIsGivenOnlyTheCanonicalProfile) {
    const vorka::test::TempFolder folder("vorka-adapter");
    const fs::path& dir = folder.path();
    const fs::path copy = dir / "given.ovpn";
    const fs::path fake = dir / "openvpn";
    // argv[1] is --config, argv[2] the profile.
    std::ofstream(fake) << "#!/bin/sh\ncp \"$2\" " << copy.string() << ".part && mv " << copy.string()
                        << ".part " << copy.string() << "\n";
    fs::permissions(fake, fs::perms::owner_all);
    fs::create_directory(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);

    const std::string server = samples::base() + "user nobody\nsetenv opt block-outside-dns\nverb 11\n";
    {
        Recorder recorder;
        ManagementOpenVPNAdapter::Options options;
        options.openvpnPath = fake.string();
        options.upHelperPath = "/bin/true";
        options.runtimeDirectory = (dir / "run").string();
        ManagementOpenVPNAdapter adapter(options);
        adapter.setDelegate(&recorder);
        OpenVPNConfiguration configuration;
        configuration.fileContent = server;
        EXPECT_TRUE(adapter.apply(configuration).autologin);
        adapter.connect();
        ASSERT_TRUE(waitFor([&] { return fs::exists(copy); }));
        EXPECT_EQ(readFile(copy), ProfileEvaluator::canonicalize(server).text());
        ASSERT_TRUE(waitFor([&] { return recorder.logLines().size() >= 3; }));
        const auto lines = recorder.logLines();
        EXPECT_NE(lines[0].find("\"user\" is dropped"), std::string::npos) << lines[0];
        EXPECT_NE(lines[2].find("\"verb 11\" is lowered to 4"), std::string::npos) << lines[2];
        adapter.setDelegate(nullptr);
        adapter.disconnect();
    }
    // A refused profile is refused by apply, before anything is written or run.
    ManagementOpenVPNAdapter::Options options;
    options.openvpnPath = fake.string();
    options.runtimeDirectory = (dir / "run").string();
    ManagementOpenVPNAdapter adapter(options);
    OpenVPNConfiguration hostile;
    hostile.fileContent = samples::hidden("</ca> x", "plugin /tmp/x.so");
    EXPECT_THROW(adapter.apply(hostile), OpenVPNAdapterError);
}

// A stand-in openvpn (`script`) run by an adapter in `dir`, started on the base profile; the
// first error the adapter reports, told to `recorder`.
std::string firstErrorOf(const fs::path& dir, const std::string& script,
                         const std::string& openvpnUser = {}) {
    const fs::path fake = dir / "openvpn";
    std::ofstream(fake, std::ios::trunc) << script;
    fs::permissions(fake, fs::perms::owner_all);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    Recorder recorder;
    ManagementOpenVPNAdapter::Options options;
    options.openvpnPath = fake.string();
    options.upHelperPath = "/bin/true";
    options.runtimeDirectory = (dir / "run").string();
    options.openvpnUser = openvpnUser;
    options.terminateGrace = std::chrono::milliseconds(200);
    ManagementOpenVPNAdapter adapter(options);
    adapter.setDelegate(&recorder);
    OpenVPNConfiguration configuration;
    configuration.fileContent = samples::base();
    adapter.apply(configuration);
    adapter.connect();
    const bool failed = waitFor([&] { return !recorder.errorTexts().empty(); });
    adapter.setDelegate(nullptr);
    adapter.disconnect();
    return failed ? recorder.errorTexts().front() : "(no error)";
}

// openvpn's user is never root, nor one the system does not know: the connect fails with why, and
// openvpn is never started as root instead.
TEST(AdapterProfile, OpenVPNsUserIsNeverRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "openvpn changes its user only when started by root";
    const vorka::test::TempFolder folder("vorka-adapter");
    const fs::path ran = folder.path() / "ran";
    for (const auto& [user, why] : std::vector<std::pair<std::string, std::string>>{
             {"root", "openvpn's user root is root"},
             {"vorka-no-such-user", "openvpn's user vorka-no-such-user does not exist"}}) {
        SCOPED_TRACE(user);
        const auto error = firstErrorOf(folder.path(), "#!/bin/sh\ntouch " + ran.string() + "\n", user);
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(ran)) << "openvpn was started";
    }
}

// A server pushes what openvpn refuses: openvpn logs "OPTIONS ERROR: ..." and then that it failed
// to apply the push. The start ends at once, with openvpn's own reason rather than the last line.
TEST(AdapterProfile, OpenVPNsOptionsErrorIsTheReasonAPushIsRefused) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3 for the stand-in openvpn";
    const vorka::test::TempFolder folder("vorka-adapter");
    // Speaks on the management socket openvpn is given, as openvpn's log does, then waits.
    EXPECT_EQ(
        firstErrorOf(
            folder.path(),
            "#!/usr/bin/python3\n"
            "import socket, sys, time\n"
            "path = sys.argv[sys.argv.index('--management') + 1]\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect(path)\n"
            "s.sendall(b'>LOG:1700000000,W,OPTIONS ERROR: failed to negotiate cipher with server\\r\\n'\n"
            "          b'>LOG:1700000001,N,Failed to apply push options\\r\\n')\n"
            "time.sleep(30)\n"),
        "openvpn refused the server's pushed settings: OPTIONS ERROR: failed to negotiate cipher with "
        "server");
}

} // namespace
