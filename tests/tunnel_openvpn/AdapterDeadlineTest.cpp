// The adapter's deadlines: a restart asked for after the network changed, judged by openvpn's own
// state and round trips through the tunnel, and the connection time-out; also on a busy machine,
// where what came before a deadline decides it even when the adapter's thread got to both late.
// openvpn is played by a script that hands its management connection and its output to the test,
// which then speaks as openvpn does, makes its up calls, and plays the path through the tunnel
// (a fake PathProber), while the adapter's clock is moved by hand.

#include "tunnel/openvpn/ManagementOpenVPNAdapter.h"

#include "ProfileSamples.h"
#include "platform/ipc/UnixSocket.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
    void applyNetworkSettings(std::optional<TunnelNetworkSettings>, SettingsCompletion completion) override {
        completion(std::nullopt);
    }
    void onAdapterEvent(int number, const std::optional<std::string>& message) override {
        std::lock_guard lock(mutex_);
        events_.push_back(number);
        messages_.push_back(message.value_or(""));
    }
    void onAdapterError(const OpenVPNAdapterError& error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(error.what());
        codes_.push_back(error.message().value_or(""));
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
    size_t told(const std::string& message) {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(messages_.begin(), messages_.end(), message));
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
    // The code of each error, as the provider reads it.
    std::vector<std::string> codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> events_;
    std::vector<std::string> messages_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    std::vector<std::string> codes_;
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

// The path through the tunnel as the fake probers see it: which targets answer while it carries
// traffic, and whether it does. A probe to our own address is answered by the host itself,
// whatever became of the path. With answers held, they wait until released (a late answer).
struct FakePath {
    std::mutex mutex;
    std::set<std::string> answering; // "dns 10.201.0.53", "echo 10.201.0.1"
    bool alive = true;
    bool holdAnswers = false;
    std::vector<std::string> sent; // every probe's target
    std::set<class FakeProber*> probers;
};

std::string keyOf(const PathProber::Target& target) {
    return (target.kind == PathProber::Target::Kind::dns ? "dns " : "echo ") + target.server;
}

class FakeProber final : public PathProber {
public:
    explicit FakeProber(std::shared_ptr<FakePath> path) : path_(std::move(path)) {
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
        std::lock_guard lock(path_->mutex);
        path_->probers.insert(this);
    }
    ~FakeProber() override {
        {
            std::lock_guard lock(path_->mutex);
            path_->probers.erase(this);
        }
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    bool aim(const Target& target) override {
        target_ = target;
        return !target.device.empty() && !target.source.empty();
    }
    uint64_t send() override {
        if (!target_) return 0;
        std::lock_guard lock(path_->mutex);
        ++sent_;
        path_->sent.push_back(keyOf(*target_));
        const bool own = target_->server == target_->source;
        if (own || (path_->alive && path_->answering.count(keyOf(*target_)))) {
            if (path_->holdAnswers && !own)
                held_.push_back(sent_);
            else
                deliver(sent_);
        }
        return sent_;
    }
    int fd() const override { return pipe_[0]; }
    std::vector<uint64_t> answers() override {
        char drain[64];
        while (::read(pipe_[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard lock(path_->mutex);
        return std::exchange(ready_, {});
    }
    // Under the path's lock.
    void releaseHeld() {
        for (const uint64_t number : std::exchange(held_, {}))
            deliver(number);
    }

private:
    void deliver(uint64_t number) {
        ready_.push_back(number);
        [[maybe_unused]] const auto written = ::write(pipe_[1], "a", 1);
    }

    std::shared_ptr<FakePath> path_;
    std::optional<Target> target_;
    int pipe_[2];
    uint64_t sent_ = 0;
    std::vector<uint64_t> ready_;
    std::vector<uint64_t> held_;
};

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

// What openvpn hands its up command for a subnet-topology server that pushes a DNS server.
std::map<std::string, std::string> subnetUp() {
    return {{"dev", "tun0"},
            {"ifconfig_local", "10.201.0.2"},
            {"ifconfig_netmask", "255.255.255.0"},
            {"route_vpn_gateway", "10.201.0.1"},
            {"foreign_option_1", "dhcp-option DNS 10.201.0.53"}};
}

constexpr const char* kConnected = ">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,192.0.2.1,1194,,\r\n";
constexpr const char* kOwnReconnect = ">STATE:1700000010,RECONNECTING,ping-restart,,,,,\r\n"
                                      ">STATE:1700000011,WAIT,,,,,,\r\n";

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
                               "open('"
                            << (dir / "up-socket").string()
                            << "', 'w').write(sys.argv[sys.argv.index('--up') + 1].split(' ')[-1])\n"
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
        options_.makeProber = [path = path_] { return std::make_unique<FakeProber>(path); };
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

    // openvpn's up call with `environment`, as its up helper makes it; returns once answered.
    void upCall(const std::map<std::string, std::string>& environment) {
        std::string path;
        std::getline(std::ifstream(folder_.path() / "up-socket"), path);
        ASSERT_FALSE(path.empty());
        auto socket = ipc::UnixSocket::connectTo(path);
        const std::string request = nlohmann::json{{"environment", environment}}.dump() + "\n";
        ASSERT_EQ(::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        pollfd ready{socket.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 20'000), 1) << "the up call was not answered";
        char answer[256];
        const ssize_t n = ::recv(socket.fd(), answer, sizeof answer, 0);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(answer, static_cast<size_t>(n)), "{\"ok\":true}\n");
    }

    // An up call whose request is `line` as sent; the answer.
    std::string rawUpCall(const std::string& line) {
        std::string path;
        std::getline(std::ifstream(folder_.path() / "up-socket"), path);
        if (path.empty()) return {};
        auto socket = ipc::UnixSocket::connectTo(path);
        for (size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::send(socket.fd(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break; // answered and closed before the whole of it
            sent += static_cast<size_t>(n);
        }
        std::string answer;
        char chunk[256];
        pollfd ready{socket.fd(), POLLIN, 0};
        while (::poll(&ready, 1, 20'000) == 1) {
            const ssize_t n = ::recv(socket.fd(), chunk, sizeof chunk, 0);
            if (n <= 0) break;
            answer.append(chunk, static_cast<size_t>(n));
        }
        return answer;
    }

    // Moves the clock on a second at a time, `seconds` times, letting the adapter run what is due.
    void pass(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advance(1s);
            ASSERT_NO_FATAL_FAILURE(settle());
        }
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

    // Connects to a server whose tunnel address answers echoes, and lets the adapter learn so.
    void connectAndLearn(int seconds) {
        path_->answering = {"echo 10.201.0.1"};
        ASSERT_NO_FATAL_FAILURE(start(0s));
        ASSERT_NO_FATAL_FAILURE(upCall(subnetUp()));
        ASSERT_NO_FATAL_FAILURE(say(kConnected));
        ASSERT_NO_FATAL_FAILURE(pass(seconds));
        ASSERT_EQ(recorder_.count("the server answers probes through the tunnel: an echo to 10.201.0.1"), 1u);
    }
    // Answers to the probes sent from now on wait for releaseAnswers().
    void holdAnswers() {
        std::lock_guard lock(path_->mutex);
        path_->holdAnswers = true;
    }
    void releaseAnswers() {
        std::lock_guard lock(path_->mutex);
        for (auto* prober : path_->probers)
            prober->releaseHeld();
        path_->holdAnswers = false;
    }
    void setAlive(bool alive) {
        std::lock_guard lock(path_->mutex);
        path_->alive = alive;
    }
    // The seconds, moved on one at a time, until openvpn is told to restart; none within 15.
    std::optional<int> secondsUntilRestart() {
        for (int second = 1; second <= 15; ++second) {
            pass(1);
            if (::testing::Test::HasFatalFailure()) return std::nullopt;
            if (restartSent()) return second;
        }
        return std::nullopt;
    }

    // Keeps the adapter's thread busy (past every command given so far) until release.
    void hold() {
        recorder_.holdNextNote();
        adapter_->apply(configuration_);
        ASSERT_TRUE(recorder_.waitHeld());
    }

    test::TempFolder folder_{"vorka-adapter"};
    std::shared_ptr<FakePath> path_ = std::make_shared<FakePath>();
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

// The link flapped and the restart is due in 3 s; the path died with it. Its probe at the change
// is answered late, but the adapter reads the answer only once the probes have had their time
// too: the tunnel has recovered, and is not restarted.
TEST_F(AdapterDeadlines, AnAnswerReadLateStillDropsTheRestart) {
    path_->answering = {"echo 10.201.0.1"};
    ASSERT_NO_FATAL_FAILURE(start(0s));
    ASSERT_NO_FATAL_FAILURE(upCall(subnetUp()));
    ASSERT_NO_FATAL_FAILURE(say(kConnected));
    ASSERT_NO_FATAL_FAILURE(pass(4));
    ASSERT_TRUE(recorder_.logged("the server answers probes through the tunnel: an echo to 10.201.0.1"));
    {
        std::lock_guard lock(path_->mutex);
        path_->holdAnswers = true;
    }
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(hold());
    {
        std::lock_guard lock(path_->mutex);
        for (auto* prober : path_->probers)
            prober->releaseHeld();
    }
    clock_.advance(5s);
    recorder_.release();
    ASSERT_TRUE(waitFor([&] { return recorder_.logged("the tunnel has recovered") || restartSent(); }));
    EXPECT_TRUE(recorder_.logged("the tunnel has recovered: no restart"));
    EXPECT_FALSE(restartSent()) << "restarted; openvpn heard:\n" << heard();
    EXPECT_EQ(recorder_.told("RECOVERED"), 1u);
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

// After the network changed the adapter is asked for a restart in 3 s, with no round trip through
// the tunnel known (openvpn made no up call here). Whether it comes is the session's own word:
// openvpn connected anew, or the bound of 10 s from the change has passed, whatever bytes came one
// way; a reconnect openvpn runs itself is let finish, up to 20 s past the due time. Each step
// moves the clock on, lets openvpn speak, and tells whether the restart has been sent by then.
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
        // The server's keep-alives come in, but a path that may lose all we send is no path: the
        // bound decides.
        RecoveryCase{
            "keepAlivesAreNoRecovery",
            std::string(kConnected) + ">BYTECOUNT:1000,500\r\n",
            {{3s, "", false}, {2s, ">BYTECOUNT:1100,600\r\n", false}, {4900ms, "", false}, {100ms, "", true}},
            "no round trip through the tunnel since the network changed: restarting"},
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

// A table of servers, each with the path alive or dead after a change of the network. openvpn
// connects with the server's up call, the adapter learns what answers through the tunnel, the
// network changes and the restart is asked for in 3 s. A live path is never restarted and is told
// RECOVERED; a dead one is restarted 5 s after the change. Where nothing answers at all, both
// are restarted at the bound, 10 s after it.
struct PathServer {
    const char* name;
    std::map<std::string, std::string> up;
    std::set<std::string> answering;                             // on a live path
    std::optional<std::map<std::string, std::string>> restartUp; // openvpn restarts itself first
    const char* learned;                                         // the log line on what answers
};

void PrintTo(const PathServer& server, std::ostream* out) {
    *out << server.name;
}

std::map<std::string, std::string> with(std::map<std::string, std::string> up,
                                        const std::map<std::string, std::string>& changes) {
    for (const auto& [key, value] : changes)
        if (value.empty())
            up.erase(key);
        else
            up[key] = value;
    return up;
}

// A net30 server that routes its own tunnel address to us.
std::map<std::string, std::string> net30WithoutDnsUp() {
    return {{"dev", "tun0"},
            {"ifconfig_local", "10.201.0.6"},
            {"ifconfig_remote", "10.201.0.5"},
            {"route_vpn_gateway", "10.201.0.5"},
            {"route_network_1", "10.201.0.1"},
            {"route_netmask_1", "255.255.255.255"},
            {"route_gateway_1", "10.201.0.5"},
            {"foreign_option_1", "dhcp-option DNS 10.201.0.53"}};
}

class AdapterPaths : public AdapterDeadlines,
                     public ::testing::WithParamInterface<std::tuple<PathServer, bool>> {};

TEST_P(AdapterPaths, ALivePathIsKeptAndADeadOneRestarted) {
    const auto& [server, alive] = GetParam();
    path_->answering = server.answering;
    ASSERT_NO_FATAL_FAILURE(start(0s));
    ASSERT_NO_FATAL_FAILURE(upCall(server.up));
    ASSERT_NO_FATAL_FAILURE(say(kConnected));
    ASSERT_NO_FATAL_FAILURE(pass(12));
    if (server.restartUp) {
        ASSERT_NO_FATAL_FAILURE(say(kOwnReconnect));
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(upCall(*server.restartUp));
        ASSERT_NO_FATAL_FAILURE(say(kConnected));
        ASSERT_NO_FATAL_FAILURE(pass(12));
    }
    EXPECT_EQ(recorder_.count(server.learned), server.restartUp ? 2u : 1u) << server.learned;
    ASSERT_FALSE(restartSent());

    {
        std::lock_guard lock(path_->mutex);
        path_->alive = alive;
    }
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::optional<int> restartedAfter = secondsUntilRestart();
    ASSERT_FALSE(HasFatalFailure());
    const bool roundTrip = std::string(server.learned).find("answers probes") != std::string::npos;
    const std::optional<int> expected = !roundTrip ? std::optional(10)
                                        : alive    ? std::nullopt
                                                   : std::optional(5);
    EXPECT_EQ(restartedAfter, expected) << "openvpn heard:\n" << heard();
    EXPECT_EQ(recorder_.told("RECOVERED"), alive && roundTrip ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AdapterPaths,
    ::testing::Combine(
        ::testing::Values(
            PathServer{"subnet",
                       subnetUp(),
                       {"dns 10.201.0.53", "echo 10.201.0.1"},
                       std::nullopt,
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            // It gives no DNS service: its tunnel address answers echoes.
            PathServer{"subnetWithoutDns",
                       subnetUp(),
                       {"echo 10.201.0.1"},
                       std::nullopt,
                       "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            // A point-to-point tunnel names its peer, and no route gateway.
            PathServer{"p2p",
                       {{"dev", "tun0"}, {"ifconfig_local", "10.201.0.2"}, {"ifconfig_remote", "10.201.0.1"}},
                       {"echo 10.201.0.1"},
                       std::nullopt,
                       "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            // net30: the gateway is the client's /30 peer, an address nobody holds.
            PathServer{"net30",
                       {{"dev", "tun0"},
                        {"ifconfig_local", "10.201.0.6"},
                        {"ifconfig_remote", "10.201.0.5"},
                        {"route_vpn_gateway", "10.201.0.5"},
                        {"foreign_option_1", "dhcp-option DNS 10.201.0.53"}},
                       {"dns 10.201.0.53"},
                       std::nullopt,
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            PathServer{"noRouteGateway",
                       with(subnetUp(), {{"route_vpn_gateway", ""}}),
                       {"dns 10.201.0.53"},
                       std::nullopt,
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            PathServer{"echoesDropped",
                       with(subnetUp(), {{"foreign_option_1", "dhcp-option DOMAIN bed.test"},
                                         {"foreign_option_2", "dhcp-option DNS 10.201.0.53"}}),
                       {"dns 10.201.0.53"},
                       std::nullopt,
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            // Its route gateway is our own address, which the host itself would answer.
            PathServer{"routeGatewayIsOurs",
                       with(subnetUp(), {{"route_vpn_gateway", "10.201.0.2"}}),
                       {"dns 10.201.0.53"},
                       std::nullopt,
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            // The same, and its DNS server does not answer: no round trip is left.
            PathServer{"noRoundTrip",
                       with(subnetUp(), {{"route_vpn_gateway", "10.201.0.2"}}),
                       {},
                       std::nullopt,
                       "the server answers no probe through the tunnel: a path is restarted 10 s after a "
                       "change of the network"},
            // net30 whose DNS server does not answer, nor its /30 peer: the server's own tunnel
            // address, which it routes to us, answers echoes.
            PathServer{"net30WithoutDns",
                       net30WithoutDnsUp(),
                       {"echo 10.201.0.1"},
                       std::nullopt,
                       "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            // The same, and openvpn restarts inside the session with its device kept: that up call
            // names no route, and the routed host is kept from the first.
            PathServer{"net30WithoutDnsRestartsItself",
                       net30WithoutDnsUp(),
                       {"echo 10.201.0.1"},
                       with(net30WithoutDnsUp(), {{"route_vpn_gateway", ""},
                                                  {"route_network_1", ""},
                                                  {"route_netmask_1", ""},
                                                  {"route_gateway_1", ""},
                                                  {"foreign_option_1", ""}}),
                       "the server answers probes through the tunnel: an echo to 10.201.0.1"},
            // openvpn restarts inside the session and keeps its device: that up call names no
            // DNS server, which is kept from the first.
            PathServer{"openvpnRestartsItselfWithDns",
                       subnetUp(),
                       {"dns 10.201.0.53"},
                       with(subnetUp(), {{"foreign_option_1", ""}, {"route_vpn_gateway", ""}}),
                       "the server answers probes through the tunnel: a DNS query to 10.201.0.53"},
            // openvpn restarts inside the session and keeps its device: that up call names no
            // route gateway, which is kept from the first.
            PathServer{"openvpnRestartsItself",
                       with(subnetUp(), {{"foreign_option_1", ""}}),
                       {"echo 10.201.0.1"},
                       with(subnetUp(), {{"foreign_option_1", ""}, {"route_vpn_gateway", ""}}),
                       "the server answers probes through the tunnel: an echo to 10.201.0.1"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Live" : "Dead");
    });

// openvpn reconnects on its own after the path answered through flaps: the new connection's
// probes are numbered after every earlier one, so that what was answered before counts for
// nothing on it. It learns its target again, and its dead path is restarted when due.
TEST_F(AdapterDeadlines, ANewConnectionsProbesAreNumberedAfterTheEarlierOnes) {
    ASSERT_NO_FATAL_FAILURE(connectAndLearn(6));
    for (size_t flap = 1; flap <= 3; ++flap) {
        adapter_->reconnect(3s);
        ASSERT_NO_FATAL_FAILURE(pass(6));
        ASSERT_EQ(recorder_.told("RECOVERED"), flap);
    }

    ASSERT_NO_FATAL_FAILURE(say(kOwnReconnect));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(upCall(with(subnetUp(), {{"route_vpn_gateway", ""}})));
    ASSERT_NO_FATAL_FAILURE(say(kConnected));
    ASSERT_NO_FATAL_FAILURE(pass(8));
    EXPECT_EQ(recorder_.count("the server answers probes through the tunnel: an echo"), 2u);

    setAlive(false);
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(secondsUntilRestart(), std::optional(5)) << "openvpn heard:\n" << heard();
}

// A pause holds openvpn on purpose: the restart asked for before it is dropped, and an answer
// to a probe of before, read while paused, is no recovery to tell.
TEST_F(AdapterDeadlines, APauseDropsTheRestartAskedForBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(connectAndLearn(4));
    holdAnswers();
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(settle());
    adapter_->pause("held");
    ASSERT_NO_FATAL_FAILURE(settle());
    releaseAnswers();
    // A restart would come 20 s after it was due at the latest, openvpn being held.
    ASSERT_NO_FATAL_FAILURE(pass(30));
    const auto restarts = [&] {
        const std::string text = heard();
        size_t count = 0;
        for (auto at = text.find("signal SIGUSR1"); at != std::string::npos;
             at = text.find("signal SIGUSR1", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(restarts(), 1u) << "only the pause's own; openvpn heard:\n" << heard();
    EXPECT_EQ(recorder_.told("RECOVERED"), 0u);
}

// openvpn reconnects on its own after a change: its new connect is the recovery, and nobody is
// told RECOVERED, since it was told of the reconnect. At the next change, connected all along, an
// answered probe is, though nothing answered when that connection began. An answer that comes
// late to a probe of the connection before counts for nothing on the new one.
TEST_F(AdapterDeadlines, RecoveredIsToldOnlyOfATunnelConnectedAllAlong) {
    path_->answering = {"echo 10.201.0.1"};
    ASSERT_NO_FATAL_FAILURE(start(0s));
    ASSERT_NO_FATAL_FAILURE(upCall(subnetUp()));
    ASSERT_NO_FATAL_FAILURE(say(kConnected));
    ASSERT_NO_FATAL_FAILURE(pass(6));
    ASSERT_EQ(recorder_.count("the server answers probes through the tunnel"), 1u);

    {
        std::lock_guard lock(path_->mutex);
        path_->holdAnswers = true;
    }
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(pass(2));
    ASSERT_NO_FATAL_FAILURE(say(kOwnReconnect));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(upCall(subnetUp()));
    {
        std::lock_guard lock(path_->mutex);
        path_->alive = false;
    }
    ASSERT_NO_FATAL_FAILURE(say(kConnected));
    ASSERT_NO_FATAL_FAILURE(settle());
    // What the old connection's probes hear comes now.
    {
        std::lock_guard lock(path_->mutex);
        for (auto* prober : path_->probers)
            prober->releaseHeld();
        path_->holdAnswers = false;
    }
    ASSERT_NO_FATAL_FAILURE(pass(15));
    EXPECT_TRUE(recorder_.logged("the tunnel has recovered: no restart"));
    EXPECT_EQ(recorder_.told("RECOVERED"), 0u);
    EXPECT_EQ(recorder_.count("the server answers probes through the tunnel"), 1u)
        << "an answer to the connection before counted";
    EXPECT_FALSE(restartSent());

    {
        std::lock_guard lock(path_->mutex);
        path_->alive = true;
    }
    ASSERT_NO_FATAL_FAILURE(pass(4));
    adapter_->reconnect(3s);
    ASSERT_NO_FATAL_FAILURE(pass(8));
    EXPECT_EQ(recorder_.told("RECOVERED"), 1u);
    EXPECT_FALSE(restartSent()) << "openvpn heard:\n" << heard();
}

} // namespace

// The up helper's request refused (larger than the up socket takes, or no request at all) is the
// server's push, which comes the same on every try: the session's end says the settings are
// unusable, and the provider ends the attempt there rather than retry it as this machine's failure.
TEST_F(AdapterDeadlines, AnUpCallRefusedEndsTheSessionAsTheServersUnusableSettings) {
    const struct {
        const char* name;
        std::string request;
        std::string reason;
    } rows[] = {
        {"too large", std::string(5 * 1024 * 1024, ' ') + "\n", "the pushed settings are larger than 4 MiB"},
        {"no request", "{\"environment\":1}\n", "unreadable network settings: no environment"},
    };
    size_t ended = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (adapter_) { // the last row's session goes first
            TearDown();
            management_ = output_ = -1;
            heard_.clear();
        }
        ASSERT_NO_FATAL_FAILURE(start(0s));
        EXPECT_NE(rawUpCall(row.request).find(row.reason), std::string::npos);
        // What openvpn makes of its up helper's failure.
        ASSERT_NO_FATAL_FAILURE(say(">FATAL:WARNING: Failed running command (--up/--down)\r\n"));
        ASSERT_TRUE(waitFor([&] { return recorder_.errors().size() > ended; }));
        ASSERT_EQ(recorder_.errors().size(), ++ended);
        EXPECT_EQ(recorder_.codes().back(), kSettingsUnusable);
        EXPECT_EQ(recorder_.errors().back(), "The network settings were not applied: " + row.reason);
    }
}
