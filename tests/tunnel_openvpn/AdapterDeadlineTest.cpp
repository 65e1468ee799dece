// The adapter's deadlines: a restart asked for after the network changed, judged by openvpn's own
// state, and the connection time-out; also on a busy machine, where what openvpn wrote before a
// deadline decides it even when the adapter's thread got to both late. openvpn is played by a
// script that hands its management connection and its output to the test, which then speaks as
// openvpn does while the adapter's clock is moved by hand.

#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include "ProfileSamples.h"
#include "platform/ipc/UnixSocket.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace vorka;
using namespace vorka::tunnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records what the adapter tells; on request, holds the adapter's thread in the note apply()
// posts, as a busy machine would keep it from its loop.
class Recorder : public OpenVPNAdapterDelegate {
public:
    void applyNetworkSettings(std::optional<TunnelNetworkSettings>,
                              std::function<void(std::optional<std::string>)> completion) override {
        completion(std::nullopt);
    }
    void onAdapterEvent(int number, const std::optional<std::string>&) override {
        std::lock_guard lock(mutex_);
        events_.push_back(number);
    }
    void onAdapterError(const OpenVPNAdapterError& error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(error.what());
    }
    void onAdapterLogLine(const std::string& line) override {
        std::unique_lock lock(mutex_);
        lines_.push_back(line);
        if (!holding_ || line.find("is lowered") == std::string::npos) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [&] { return !holding_; });
        held_ = false;
    }

    // Hold the adapter's thread in the next note; true once it is held there.
    void holdNextNote() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

    bool saw(int event) {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }
    bool logged(const std::string& text) { return count(text) > 0; }
    size_t count(const std::string& text) {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> events_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    bool holding_ = false;
    bool held_ = false;
};

template <class Condition> bool waitFor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// The two descriptors a process sent over `socket`; none when they did not come in 20 s.
std::optional<std::pair<int, int>> receiveDescriptors(int socket) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) != 1) return std::nullopt;
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return std::nullopt;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(2 * sizeof(int)))
        return std::nullopt;
    int fds[2];
    std::memcpy(fds, CMSG_DATA(header), sizeof fds);
    return std::pair{fds[0], fds[1]};
}

class AdapterDeadlines : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "no /usr/bin/python3 for the stand-in openvpn";
        const fs::path dir = folder_.path();
        peer_ = ipc::UnixSocket::listenOn((dir / "peer.sock").string(), {});
        const fs::path fake = dir / "openvpn";
        std::ofstream(fake) << "#!/usr/bin/python3\n"
                               "import socket, sys, time\n"
                               "management = socket.socket(socket.AF_UNIX)\n"
                               "management.connect(sys.argv[sys.argv.index('--management') + 1])\n"
                               "test = socket.socket(socket.AF_UNIX)\n"
                               "test.connect('"
                            << (dir / "peer.sock").string()
                            << "')\n"
                               "socket.send_fds(test, [b'm'], [management.fileno(), 1])\n"
                               "time.sleep(600)\n";
        fs::permissions(fake, fs::perms::owner_all);
        fs::create_directory(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        options_.openvpnPath = fake.string();
        options_.upHelperPath = "/bin/true";
        options_.runtimeDirectory = (dir / "run").string();
        options_.terminateGrace = 200ms;
        options_.clock = &clock_;
        // A profile apply() has a note about: the note is where the test holds the adapter.
        configuration_.fileContent = samples::base() + "verb 11\n";
    }

    void TearDown() override {
        recorder_.release();
        if (adapter_) adapter_->setDelegate(nullptr);
        adapter_.reset();
        if (management_ >= 0) ::close(management_);
        if (output_ >= 0) ::close(output_);
    }

    // Connects; returns once openvpn's management connection is the test's and the adapter has
    // released openvpn's hold on it.
    void start(std::chrono::seconds connectionTimeout) {
        configuration_.connectionTimeout = connectionTimeout;
        adapter_ = std::make_unique<ManagementOpenVPNAdapter>(options_);
        adapter_->setDelegate(&recorder_);
        adapter_->apply(configuration_);
        adapter_->connect();
        pollfd waiting{peer_.fd(), POLLIN, 0};
        ipc::UnixSocket connection = ::poll(&waiting, 1, 20'000) == 1 ? peer_.accept() : ipc::UnixSocket();
        ASSERT_TRUE(connection) << "the stand-in openvpn did not call";
        const auto fds = receiveDescriptors(connection.fd());
        ASSERT_TRUE(fds) << "the stand-in openvpn sent no management connection";
        std::tie(management_, output_) = *fds;
        ASSERT_TRUE(waitFor([&] { return heard().find("hold release\n") != std::string::npos; }));
    }

    void say(const std::string& lines) {
        ASSERT_EQ(::send(management_, lines.data(), lines.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(lines.size()));
    }

    // A line of openvpn's own output (its push reply is read there).
    void print(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(output_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Returns once the adapter has read what openvpn said so far and run every deadline due by
    // now. A turn of its loop runs the timers due by the time it began, after the work it was
    // woken for: the first note may come in a turn begun before the clock moved, the second in
    // one begun after it, and the third after that turn's timers.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            const size_t notes = recorder_.count("is lowered");
            adapter_->apply(configuration_);
            ASSERT_TRUE(waitFor([&] { return recorder_.count("is lowered") > notes; }));
        }
    }

    bool restartSent() { return heard().find("signal SIGUSR1") != std::string::npos; }

    // Everything the adapter has sent openvpn so far.
    std::string heard() {
        char chunk[4096];
        pollfd ready{management_, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            const ssize_t n = ::recv(management_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) break;
            heard_.append(chunk, static_cast<size_t>(n));
        }
        return heard_;
    }

    // Keeps the adapter's thread busy (past every command given so far) until release.
    void hold() {
        recorder_.holdNextNote();
        adapter_->apply(configuration_);
        ASSERT_TRUE(recorder_.waitHeld());
    }

    test::TempFolder folder_{"vorka-adapter"};
    ipc::UnixSocket peer_;
    ManualClock clock_{ManualClock::Mode::manual};
    ManagementOpenVPNAdapter::Options options_;
    OpenVPNConfiguration configuration_;
    Recorder recorder_;
    std::unique_ptr<ManagementOpenVPNAdapter> adapter_;
    int management_ = -1;
    int output_ = -1;
    std::string heard_;
};

// The link flapped and the restart is due in 3 s. openvpn counts the server's packets again
// before that, but the adapter reads the count only once the restart is due too: the tunnel has
// recovered, and is not restarted.
TEST_F(AdapterDeadlines, ACountReadLateStillDropsTheRestart) {
    ASSERT_NO_FATAL_FAILURE(start(0s));
    ASSERT_NO_FATAL_FAILURE(
        say(">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,192.0.2.1,1194,,\r\n>BYTECOUNT:1000,500\r\n"));
    ASSERT_TRUE(waitFor([&] { return recorder_.saw(adapter_event::connected); }));
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(hold());
    ASSERT_NO_FATAL_FAILURE(say(">BYTECOUNT:1200,600\r\n"));
    clock_.advance(3s);
    recorder_.release();
    ASSERT_TRUE(waitFor([&] {
        return recorder_.logged("the tunnel has recovered") ||
               heard().find("signal SIGUSR1") != std::string::npos;
    }));
    EXPECT_TRUE(recorder_.logged("the tunnel has recovered: no restart"));
    EXPECT_EQ(heard().find("signal SIGUSR1"), std::string::npos) << "restarted; openvpn heard:\n" << heard();
}

// The same for the connection time-out: openvpn connected before it, the adapter reads so late
// that the time-out is due too, and the connection stands.
TEST_F(AdapterDeadlines, AConnectionReadLateIsNoTimeOut) {
    ASSERT_NO_FATAL_FAILURE(start(30s));
    ASSERT_NO_FATAL_FAILURE(hold());
    ASSERT_NO_FATAL_FAILURE(say(">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,192.0.2.1,1194,,\r\n"));
    clock_.advance(30s);
    recorder_.release();
    ASSERT_TRUE(waitFor([&] { return recorder_.saw(adapter_event::connected); }));
    EXPECT_EQ(recorder_.errors(), std::vector<std::string>{});
}

// After the network changed the adapter is asked for a restart in 3 s. Whether it comes is the
// session's own word: openvpn connected anew, or stayed connected and heard its server (an idle
// one at the server's keep-alive, 5 s here); a reconnect openvpn runs itself is let finish, up to
// 20 s past the due time. Each step moves the clock on, lets openvpn speak, and tells whether the
// restart has been sent by then.
struct RecoveryStep {
    std::chrono::milliseconds advance;
    std::string says; // management lines
    bool restarted;
};
struct RecoveryCase {
    const char* name;
    std::string before; // said before the restart is asked for
    std::vector<RecoveryStep> steps;
    const char* note; // the adapter's log line on it
};

void PrintTo(const RecoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class AdapterRecovery : public AdapterDeadlines, public ::testing::WithParamInterface<RecoveryCase> {};

constexpr const char* kConnected = ">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,192.0.2.1,1194,,\r\n";
constexpr const char* kOwnReconnect = ">STATE:1700000010,RECONNECTING,ping-restart,,,,,\r\n"
                                      ">STATE:1700000011,WAIT,,,,,,\r\n";

TEST_P(AdapterRecovery, TheRestartFollowsTheSessionsOwnState) {
    ASSERT_NO_FATAL_FAILURE(start(0s));
    ASSERT_NO_FATAL_FAILURE(print("2026-12-16 PUSH: Received control message: 'PUSH_REPLY,route-gateway "
                                  "10.8.0.1,topology subnet,ping 5,ping-restart 20,ifconfig 10.8.0.2 "
                                  "255.255.255.0'"));
    ASSERT_NO_FATAL_FAILURE(say(GetParam().before));
    ASSERT_NO_FATAL_FAILURE(settle());
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(settle()); // the change is dated before the clock moves
    for (const auto& step : GetParam().steps) {
        clock_.advance(step.advance);
        ASSERT_NO_FATAL_FAILURE(say(step.says));
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_EQ(restartSent(), step.restarted)
            << "after " << step.advance.count() << " ms more; openvpn heard:\n"
            << heard();
    }
    EXPECT_TRUE(recorder_.logged(GetParam().note));
}

INSTANTIATE_TEST_SUITE_P(
    Flaps, AdapterRecovery,
    ::testing::Values(
        // Nothing comes through an idle tunnel before the restart is due; the server's keep-alive
        // comes after it.
        RecoveryCase{"idleHeardAtTheKeepAlive",
                     std::string(kConnected) + ">BYTECOUNT:1000,500\r\n",
                     {{3s, "", false}, {2s, ">BYTECOUNT:1100,600\r\n", false}, {60s, "", false}},
                     "the tunnel has recovered: no restart"},
        // The keep-alive and openvpn's count of it had their time: the path is gone.
        RecoveryCase{"silentServer",
                     std::string(kConnected) + ">BYTECOUNT:1000,500\r\n",
                     {{3s, "", false}, {4900ms, "", false}, {100ms, "", true}},
                     "nothing heard from the server since the network changed: restarting"},
        // openvpn gave up on its server during the flap and reconnects itself: its handshake
        // brings bytes in, and it connects after the restart was due.
        RecoveryCase{"ownReconnectFinishes",
                     std::string(kConnected) + kOwnReconnect,
                     {{3s, "", false},
                      {10s,
                       ">BYTECOUNT:3000,2000\r\n>STATE:1700000020,AUTH,,,,,,\r\n"
                       ">STATE:1700000021,GET_CONFIG,,,,,,\r\n",
                       false},
                      {1s, kConnected, false},
                      {60s, "", false}},
                     "the tunnel has recovered: no restart"},
        // The reconnect openvpn runs itself began after the restart was asked for.
        RecoveryCase{"ownReconnectAfterTheChange",
                     kConnected,
                     {{2s, kOwnReconnect, false}, {5s, "", false}, {2s, kConnected, false}, {60s, "", false}},
                     "openvpn is reconnecting on its own: the restart waits for it"},
        // Its reconnect never gets anywhere: 20 s after the restart was due, it comes.
        RecoveryCase{"ownReconnectStuck",
                     std::string(kConnected) + kOwnReconnect,
                     {{3s, "", false}, {19900ms, ">BYTECOUNT:3000,2000\r\n", false}, {100ms, "", true}},
                     "openvpn has not reconnected on its own: restarting it"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
