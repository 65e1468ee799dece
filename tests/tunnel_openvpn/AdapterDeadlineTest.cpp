// The adapter's deadlines (a restart asked for, the connection time-out) on a busy machine: what
// openvpn wrote before a deadline decides it, even when the adapter's thread got to both late.
// openvpn is played by a script that hands its management connection to the test, which then
// speaks as openvpn does while the adapter's clock is moved by hand.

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
#include <string>
#include <thread>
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
    bool logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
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

// The descriptor a process sent over `socket`; -1 when none came in 20 s.
int receiveDescriptor(int socket) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) != 1) return -1;
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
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
                               "socket.send_fds(test, [b'm'], [management.fileno()])\n"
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
        management_ = receiveDescriptor(connection.fd());
        ASSERT_GE(management_, 0) << "the stand-in openvpn sent no management connection";
        ASSERT_TRUE(waitFor([&] { return heard().find("hold release\n") != std::string::npos; }));
    }

    void say(const std::string& lines) {
        ASSERT_EQ(::send(management_, lines.data(), lines.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(lines.size()));
    }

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

} // namespace
