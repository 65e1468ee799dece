#include "platform/crypto/Base64.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/e2e/TunnelBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"
#include "tests/support/CountingExecutor.h"
#include "tests/vpnd/VpndTestBed.h"
#include "vpncontrol/ikev2/IKEv2VPNService.h"
#include "vpnd/ikev2/vici/Client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace vorka;
using namespace vorka::vpncontrol;
using netext::VPNStatus;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Answers every query for an A record with 10.232.0.1, from the host behind the server, so that a
// lookup in the client namespace shows which server its resolver asks and that it is reachable.
class BedDnsServer {
public:
    explicit BedDnsServer(const std::string& serverNamespace)
        : thread_([this, serverNamespace](std::stop_token stop) { serve(serverNamespace, stop); }) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return state_ != State::starting; });
    }
    bool listening() const { return state_ == State::listening; }

private:
    enum class State { starting, listening, failed };

    void serve(const std::string& serverNamespace, std::stop_token stop) {
        int fd = -1;
        const int ns = ::open(("/run/netns/" + serverNamespace).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            inet_pton(AF_INET, "10.232.0.1", &address.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        if (ns >= 0) ::close(ns);
        {
            std::lock_guard lock(mutex_);
            state_ = fd >= 0 ? State::listening : State::failed;
        }
        ready_.notify_all();
        while (fd >= 0 && !stop.stop_requested()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 12) continue;
            // The header and question as they came, then one answer pointing at the question.
            std::string reply(reinterpret_cast<const char*>(query), static_cast<size_t>(n));
            reply[2] = static_cast<char>(0x81);
            reply[3] = static_cast<char>(0x80);
            reply[6] = 0;
            reply[7] = 1;
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            const bool a = n >= 16 && query[n - 4] == 0 && query[n - 3] == 1;
            if (a)
                reply += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x0a\xe8\x00\x01", 16);
            else
                reply[7] = 0;
            ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
        if (fd >= 0) ::close(fd);
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    State state_ = State::starting;
    std::jthread thread_;
};

// A journal of the test's: a socket where vpnd's journal socket would be (VpndTestBed::journalTo),
// keeping each entry's fields as the journal would read them.
class TestJournal {
public:
    using Entry = std::map<std::string, std::string>;

    explicit TestJournal(const std::string& folder) : path_(folder + "/socket") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path_);
        thread_ = std::jthread([this](std::stop_token stop) { read(stop); });
    }
    ~TestJournal() {
        thread_ = {};
        ::close(fd_);
    }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    void read(std::stop_token stop) {
        std::vector<char> buffer(1 << 17);
        while (!stop.stop_requested()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) continue;
            Entry entry = parse(std::string_view(buffer.data(), static_cast<size_t>(n)));
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
    }

    // The native protocol: "KEY=value\n", or "KEY\n", a 64-bit little-endian length, the value
    // and "\n" for a value with a line break in it.
    static Entry parse(std::string_view data) {
        Entry entry;
        while (!data.empty()) {
            const auto end = data.find('\n');
            const auto field = data.substr(0, end);
            if (const auto equals = field.find('='); equals != std::string_view::npos) {
                entry[std::string(field.substr(0, equals))] = std::string(field.substr(equals + 1));
                data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
                continue;
            }
            if (end == std::string_view::npos || data.size() < end + 1 + 8) break;
            uint64_t length = 0;
            for (int i = 7; i >= 0; --i)
                length = length << 8 | static_cast<unsigned char>(data[end + 1 + static_cast<size_t>(i)]);
            if (data.size() < end + 9 + length) break;
            entry[std::string(field)] = std::string(data.substr(end + 9, length));
            data.remove_prefix(std::min(data.size(), end + 9 + length + 1));
        }
        return entry;
    }

    std::string path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::jthread thread_;
};

constexpr const char* kUser = test::IKEv2Bed::kUser;
constexpr const char* kPassword = test::IKEv2Bed::kPassword;

class IKEv2EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::IKEv2Bed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_NO_THROW(bed_.up());
        // The client namespace's own resolver file, as `ip netns exec` shows it to programs there.
        netnsEtc_.path = "/etc/netns/" + bed_.value("CLIENT_NS");
        fs::create_directories(netnsEtc_.path);
        resolver_ = netnsEtc_.path + "/resolv.conf";
        std::ofstream(resolver_) << "nameserver 192.0.2.53\n";
        // The resolver file is written by the writer, as the units lay it out.
        writerSocket_ = bed_.dir() + "/resolver.sock";
        writer_.child = process::spawn({{VORKA_RESOLVER, "--socket", writerSocket_, "--file", resolver_,
                                         "--saved", bed_.dir() + "/resolv.conf.saved"},
                                        std::nullopt,
                                        {}});
        for (int i = 0; i < 1000 && !fs::exists(writerSocket_); ++i)
            std::this_thread::sleep_for(10ms);
        startVpnd();
    }

    // What the members below leave goes in their destructors too, however the test ends (a throw
    // here or in SetUp included).
    void TearDown() override {
        service_.reset();
        manager_.reset();
        if (client_) client_.reset();
        vpnd_.reset();
        writer_.stop();
        if (HasFailure() && !bed_.dir().empty()) {
            std::fprintf(stderr, "client charon log:\n%s\n", bed_.logTail("client").c_str());
            std::fprintf(stderr, "vpnd log:\n%s\n", test::fileText(vpndLogPath()).c_str());
        }
        bed_.down();
        netnsEtc_.remove();
    }

    std::string vpndLogPath() const { return bed_.dir() + "/vpnd.log"; }

    // Whether vpnd's log comes to hold `text` within `limit`, which only guards a test that fails.
    bool vpndLogs(const std::string& text, std::chrono::seconds limit = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (test::fileText(vpndLogPath()).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // What a program in the client namespace finds for a name through its resolver.
    std::string lookUp(const std::string& name) const {
        return test::IKEv2Bed::run("ip netns exec " + bed_.value("CLIENT_NS") + " getent ahostsv4 " + name +
                                   " 2>/dev/null");
    }

    // Whether vpnd's DNS filter is in the client's network namespace, as nft reads it.
    bool dnsFilterHeld() const {
        int status = -1;
        test::IKEv2Bed::run("ip netns exec " + bed_.value("CLIENT_NS") +
                                " /usr/sbin/nft list table inet vorka_dns >/dev/null 2>&1",
                            &status);
        return status == 0;
    }

    void startVpnd() {
        if (!vpnd_) {
            auto options = bed_.vpndOptions();
            options.insert({{"--ikev2-updown", VORKA_IKEV2_UPDOWN},
                            {"--settings-record", settingsRecord_},
                            {"--resolver-socket", writerSocket_}});
            // In the client's network namespace, where its DNS filter belongs.
            vpnd_ = std::make_unique<test::VpndTestBed>(std::move(options), vpndLogPath(),
                                                        bed_.value("CLIENT_NS"));
        }
        service_.reset();
        manager_.reset();
        client_ = std::make_shared<netext::VpndClient>(vpnd_->socketPath());
        manager_ = std::make_unique<netext::PersonalVPNManager>(client_, keychain_);
    }

    IKEv2VPNService& service(const std::optional<IKEv2Config>& config) {
        service_ = std::make_unique<IKEv2VPNService>(config, false, false, keychain_, out_, *manager_,
                                                     Clock::system(), executor_);
        return *service_;
    }

    IKEv2Config line(const std::string& password) const {
        return {"app.vorka.client",        "line-1", "line-1", "198.51.100.4",
                test::IKEv2Bed::kServerIP, kUser,    password, bed_.serverCertificate()};
    }

    // The status vpnd reports once it settles on one of `wanted`; the last one seen otherwise.
    // With `load`, each look reloads the configuration, as adoption at start does.
    VPNStatus waitFor(std::initializer_list<VPNStatus> wanted, std::chrono::seconds limit = 60s,
                      bool load = false) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        VPNStatus status = VPNStatus::invalid;
        while (std::chrono::steady_clock::now() < deadline) {
            status = load ? service_->status() : manager_->connection().status();
            for (auto w : wanted)
                if (status == w) return status;
            std::this_thread::sleep_for(50ms);
        }
        return status;
    }

    bool pingThroughTheTunnel() const { return bed_.pingThroughTheTunnel(); }

    // No record of applied settings, DNS servers or a wish to stop is left after a disconnect.
    void expectNothingLeftInTheStateFolder() const {
        for (const auto& entry : fs::directory_iterator(vpnd_->stateDir())) {
            EXPECT_NE(entry.path().filename().string().rfind("applied-", 0), 0u) << entry.path();
            for (const char* left : {".dns", ".network", ".stop"})
                EXPECT_NE(entry.path().extension(), left) << entry.path();
        }
    }

    // The app's side lets go of vpnd, as when the app quits.
    void dropTheAppSide() {
        service_.reset();
        manager_.reset();
        client_.reset();
    }

    // vpnd again, with the options as they are now.
    void restartVpnd() {
        dropTheAppSide();
        vpnd_.reset();
        startVpnd();
    }

    // vpnd stops, the server drops new IKE SAs (their IKE_SA_INIT, exchange type 34, to either
    // port, behind the non-ESP marker on 4500) until the test deletes its table bed_slow, and
    // charon reauthenticates the member's IKE SA, breaking the old one first.
    void reauthenticateWithNoVpndAndTheServerDroppingNewSas() {
        const std::string nft = "ip netns exec " + bed_.value("SERVER_NS") + " /usr/sbin/nft ";
        int status = -1;
        const std::string dropped = test::IKEv2Bed::run(
            nft + "add table inet bed_slow && " + nft +
                "'add chain inet bed_slow input { type filter hook input priority 0; }' && " + nft +
                "add rule inet bed_slow input udp dport 500 @th,208,8 34 drop && " + nft +
                "add rule inet bed_slow input udp dport 4500 @th,240,8 34 drop 2>&1",
            &status);
        ASSERT_EQ(status, 0) << dropped;
        dropTheAppSide();
        vpnd_->stop();
        const std::string out =
            test::IKEv2Bed::run("swanctl --rekey --reauth --ike vorka-" + std::to_string(::geteuid()) +
                                    " --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1",
                                &status);
        ASSERT_EQ(status, 0) << out;
    }

    // How many IKE SAs the client's charon has begun so far.
    std::size_t initiatedSAs() const {
        const std::string log = test::fileText(bed_.dir() + "/client.log");
        std::size_t count = 0;
        for (auto at = log.find("initiating IKE_SA"); at != std::string::npos;
             at = log.find("initiating IKE_SA", at + 1))
            ++count;
        return count;
    }

    // The names of the shared secrets the client's charon holds, sorted.
    vici::Message::List charonSecrets() const {
        vici::Client charon(bed_.value("CLIENT_VICI"));
        const auto reply = charon.request("get-shared");
        const auto* keys = reply.list("keys");
        auto names = keys ? *keys : vici::Message::List{};
        std::sort(names.begin(), names.end());
        return names;
    }

    // Whether the resolver file names the responder's DNS server, once it settles.
    bool resolverNamesTheServer(bool wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            const bool names = test::fileText(resolver_).find("nameserver 10.232.0.1\n") != std::string::npos;
            if (names == wanted || std::chrono::steady_clock::now() > deadline) return names;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The bed's line saved and started.
    IKEv2VPNService& startTheLine() {
        auto& s = service(line(kPassword));
        s.setup(line(kPassword));
        s.start();
        return s;
    }

    // The bed's line saved and started: connected, with the responder's DNS server in place.
    void connectTheLine() {
        startTheLine();
        ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
        ASSERT_TRUE(resolverNamesTheServer(true));
    }

    // The resolver file is as it was `before` the connect, and the DNS filter is gone.
    void expectTheMachinesDnsBack(const std::string& before) const {
        EXPECT_FALSE(resolverNamesTheServer(false));
        EXPECT_EQ(test::fileText(resolver_), before);
        EXPECT_FALSE(dnsFilterHeld());
    }

    // The client namespace's /etc folder.
    struct NetnsEtc {
        std::string path;
        void remove() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
            path.clear();
        }
        ~NetnsEtc() { remove(); }
    };
    // The resolver writer.
    struct Writer {
        process::Child child;
        void stop() {
            if (child.pid <= 0) return;
            ::kill(child.pid, SIGTERM);
            ::waitpid(child.pid, nullptr, 0);
            ::close(child.pidFd);
            child.pid = -1;
        }
        ~Writer() { stop(); }
    };

    test::IKEv2Bed bed_;
    NetnsEtc netnsEtc_;
    std::string resolver_;
    std::string writerSocket_;
    std::string settingsRecord_; // where vpnd only notes the settings it would apply; none: applied
    Writer writer_;
    secrets::SecretServiceStore keychain_;
    std::ostringstream out_;
    test::CountingExecutor executor_; // outlives the service, which waits for its removals
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::shared_ptr<netext::VpndClient> client_;
    std::unique_ptr<netext::PersonalVPNManager> manager_;
    std::unique_ptr<IKEv2VPNService> service_;
};

TEST_F(IKEv2EndToEndTest, ConnectsPingsThroughTheTunnelSurvivesAVpndRestartAndStops) {
    auto& s = service(line(kPassword));
    s.setup(line(kPassword));
    EXPECT_EQ(s.status(), VPNStatus::disconnected);
    EXPECT_FALSE(pingThroughTheTunnel()) << "the inner host is reachable only through the tunnel";

    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    EXPECT_EQ(s.profileName(), "line-1");
    const auto connectedAt = s.connectedDate();
    ASSERT_TRUE(connectedAt);
    EXPECT_TRUE(pingThroughTheTunnel());

    // charon keeps the connection while vpnd restarts; the new vpnd adopts it.
    vpnd_->stop();
    vpnd_->start();
    startVpnd();
    auto& adopted = service(std::nullopt);
    ASSERT_EQ(waitFor({VPNStatus::connected}, 10s, true), VPNStatus::connected);
    // Its DNS is in place by then: an adopted connection is not connected without it.
    EXPECT_NE(test::fileText(resolver_).find("nameserver 10.232.0.1\n"), std::string::npos)
        << test::fileText(resolver_);
    EXPECT_EQ(adopted.profileName(), "line-1");
    ASSERT_TRUE(adopted.connectedDate());
    EXPECT_LE(std::chrono::abs(*adopted.connectedDate() - *connectedAt), 2s);
    EXPECT_TRUE(pingThroughTheTunnel());
    // The new vpnd holds the tunnel's routes in charon's table, as charon tells it which they are.
    {
        const std::string ip = "ip netns exec " + bed_.value("CLIENT_NS") + " ip ";
        const auto before = vpndLogs("put back what another program removed", 0s);
        EXPECT_FALSE(before);
        const auto held = test::IKEv2Bed::run(ip + "-o -4 route show table 220 | cut -d' ' -f1-3");
        ASSERT_NE(held, "");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Until it has heard from charon, a route removed is charon's to make again: tried until held.
        while (!vpndLogs("put back what another program removed", 1s) &&
               std::chrono::steady_clock::now() < deadline)
            test::IKEv2Bed::run(ip + "route flush table 220");
        EXPECT_TRUE(test::waitFor(
            [&] { return test::IKEv2Bed::run(ip + "-o -4 route show table 220 | cut -d' ' -f1-3") == held; },
            30s));
        EXPECT_TRUE(pingThroughTheTunnel());
    }

    adopted.stop();
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
    EXPECT_FALSE(pingThroughTheTunnel());
    const std::string conns =
        test::IKEv2Bed::run("swanctl --list-conns --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1");
    EXPECT_EQ(conns.find("vorka-"), std::string::npos) << "the connection stays loaded after the stop:\n"
                                                       << conns;

    adopted.stopAndRemove();
    EXPECT_EQ(waitFor({VPNStatus::invalid}, 5s), VPNStatus::invalid);
}

// Another program removes charon's rule and its routes in table 220 (systemd-networkd at any
// reconfigure): vpnd puts them back at once, with a log line, and the tunnel carries traffic
// while the member stays connected; once the connection ends, no route vpnd put back stays.
TEST_F(IKEv2EndToEndTest, CharonsRuleAndRoutesThatAnotherProgramRemovesArePutBack) {
    connectTheLine();
    const std::string ip = "ip netns exec " + bed_.value("CLIENT_NS") + " ip ";
    const auto routes = [&] { return test::IKEv2Bed::run(ip + "-o route show table 220 | cut -d' ' -f1-3"); };
    const std::string held = routes();
    ASSERT_NE(held, "");
    ASSERT_NE(test::IKEv2Bed::run(ip + "rule").find("220:\tfrom all lookup 220"), std::string::npos);
    int status = -1;
    test::IKEv2Bed::run(ip + "rule del pref 220 && " + ip + "route flush table 220", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(vpndLogs("put back what another program removed"));
    EXPECT_NE(test::IKEv2Bed::run(ip + "rule").find("220:\tfrom all lookup 220"), std::string::npos);
    EXPECT_EQ(routes(), held);
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);

    service(std::nullopt).stop();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}), VPNStatus::disconnected);
    EXPECT_EQ(test::IKEv2Bed::run(ip + "route show table 220 proto 86"), "");
}

// A systemd-networkd reconfigure while no IKEv2 tunnel is up removes charon's rule for good
// (charon makes it only at its start): the next connect makes it again as charon would, so that
// the tunnel carries the member's traffic.
TEST_F(IKEv2EndToEndTest, CharonsRuleRemovedBeforeTheConnectIsMadeAgain) {
    const std::string ip = "ip netns exec " + bed_.value("CLIENT_NS") + " ip ";
    test::IKEv2Bed::run(ip + "-4 rule del pref 220; " + ip + "-6 rule del pref 220");
    ASSERT_EQ(test::IKEv2Bed::run(ip + "-4 rule").find("lookup 220"), std::string::npos);
    connectTheLine();
    EXPECT_NE(test::IKEv2Bed::run(ip + "-4 rule").find("220:\tfrom all lookup 220"), std::string::npos);
    EXPECT_NE(test::IKEv2Bed::run(ip + "-6 rule").find("220:\tfrom all lookup 220"), std::string::npos);
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
}

TEST_F(IKEv2EndToEndTest, TheRespondersDnsServerIsAppliedAndTakenOutEvenAfterVpndWasKilled) {
    const std::string before = test::fileText(resolver_);
    auto& s = startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    // "connected" comes once the responder's DNS server is in the file, not before.
    EXPECT_NE(test::fileText(resolver_).find("nameserver 10.232.0.1\n"), std::string::npos)
        << test::fileText(resolver_);
    BedDnsServer dns(bed_.value("SERVER_NS"));
    ASSERT_TRUE(dns.listening());
    EXPECT_EQ(lookUp("inside.bed.test").rfind("10.232.0.1 ", 0), 0u) << lookUp("inside.bed.test");
    EXPECT_TRUE(dnsFilterHeld());
    s.stop();
    expectTheMachinesDnsBack(before);

    // vpnd dies while connected; charon keeps the tunnel, and the next vpnd adopts it with its
    // DNS server; the stop then takes it out.
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_TRUE(resolverNamesTheServer(true));
    ::kill(vpnd_->pid(), SIGKILL);
    vpnd_->stop();
    EXPECT_TRUE(resolverNamesTheServer(true)) << "nobody was left to take it out";
    EXPECT_TRUE(dnsFilterHeld());
    vpnd_->start();
    startVpnd();
    auto& adopted = service(std::nullopt);
    ASSERT_EQ(waitFor({VPNStatus::connected}, 10s, true), VPNStatus::connected);
    EXPECT_NE(test::fileText(resolver_).find("nameserver 10.232.0.1\n"), std::string::npos)
        << "adopted as connected without its DNS: " << test::fileText(resolver_);
    EXPECT_EQ(lookUp("inside.bed.test").rfind("10.232.0.1 ", 0), 0u) << lookUp("inside.bed.test");
    EXPECT_TRUE(dnsFilterHeld()) << "adopted without its DNS filter";
    adopted.stop();
    expectTheMachinesDnsBack(before);
    EXPECT_FALSE(fs::exists(resolver_ + ".vorka-saved"));
    expectNothingLeftInTheStateFolder();
}

// Root ends a member's connection from outside the app with charon's own tool (docs/system.md):
// vpnd sees it go, and the resolver file is as it was.
TEST_F(IKEv2EndToEndTest, RootEndsTheConnectionWithSwanctlAndTheResolverIsAsItWas) {
    const std::string before = test::fileText(resolver_);
    auto& s = startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_TRUE(resolverNamesTheServer(true));
    int status = -1;
    const std::string out =
        test::IKEv2Bed::run("swanctl --terminate --ike vorka-" + std::to_string(::geteuid()) +
                                " --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1",
                            &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_FALSE(resolverNamesTheServer(false));
    EXPECT_EQ(test::fileText(resolver_), before);
    s.stopAndRemove();
}

TEST_F(IKEv2EndToEndTest, AWrongPasswordFailsAndTheCorrectedLineConnectsWithTheNewOne) {
    auto& s = service(line("not-the-password"));
    s.setup(line("not-the-password"));
    s.start();
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connecting);
    EXPECT_EQ(waitFor({VPNStatus::disconnected, VPNStatus::connected}), VPNStatus::disconnected);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_NE(test::fileText(bed_.dir() + "/server.log").find("EAP-MS-CHAPv2 verification failed"),
              std::string::npos)
        << "the server refused something else";

    // The line's password changes: the keyring item and vpnd's copy follow, and charon gets it.
    s.setup(line(kPassword));
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    EXPECT_TRUE(pingThroughTheTunnel());
    s.stop();
    // Nothing of ours stays in charon: no connection, no secret, no pinned certificate.
    const std::string uri = " --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1";
    EXPECT_EQ(test::IKEv2Bed::run("swanctl --list-conns" + uri).find("vorka-"), std::string::npos);
    const std::string certs = test::IKEv2Bed::run("swanctl --list-certs" + uri);
    EXPECT_EQ(certs.find("10.231.0.1"), std::string::npos) << "the pinned certificate stays:\n" << certs;

    // The app's disconnect removes the configuration and drops the service right after: the
    // stored configuration and its secret are gone all the same.
    const std::string stored = vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid()) + ".ikev2";
    ASSERT_TRUE(fs::exists(stored));
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    s.stopAndRemove();
    service_.reset();
    EXPECT_FALSE(fs::exists(stored)) << "the EAP secret stays on disk after the disconnect";
}

// charon holds secrets that are none of this user's: an administrator's, and another member's
// that a vpnd killed during that member's attempt left behind. The start takes out the member's
// alone and connects; the administrator's stays, through the stop too.
TEST_F(IKEv2EndToEndTest, StartsWhileCharonHoldsAnAdministratorsSecretAndAStaleMembersOne) {
    const std::string ours = "vorka-" + std::to_string(::geteuid());
    {
        vici::Client charon(bed_.value("CLIENT_VICI"));
        for (const auto& [id, type, owner] :
             {std::tuple{"admin-psk", "IKE", "198.51.100.9"}, std::tuple{"vorka-61099", "EAP", kUser}}) {
            vici::Message secret;
            secret.addValue("id", id).addValue("type", type).addValue("data", "left-behind");
            secret.addList("owners", {owner});
            const auto reply = charon.request("load-shared", secret);
            ASSERT_TRUE(reply.value("success") && *reply.value("success") == "yes") << id;
        }
    }
    ASSERT_EQ(charonSecrets(), (vici::Message::List{"admin-psk", "vorka-61099"}));

    auto& s = startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_EQ(charonSecrets(), (vici::Message::List{"admin-psk", ours}));

    s.stop();
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
    EXPECT_EQ(charonSecrets(), (vici::Message::List{"admin-psk"}));
    EXPECT_FALSE(pingThroughTheTunnel());
}

// charon crashes under a running connection: vpnd reports it down at once, takes the responder's
// DNS server out of the resolver and says why; once charon is back, vpnd follows it again (a
// second crash is noticed as well) and a start connects. A stop with the removal right behind it
// is no failure.
TEST_F(IKEv2EndToEndTest, CharonDyingIsReportedAndWhatVpndAppliedTakenOut) {
    const std::string before = test::fileText(resolver_);
    auto& s = startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_TRUE(resolverNamesTheServer(true));

    bed_.killClientCharon();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
    EXPECT_FALSE(resolverNamesTheServer(false)) << test::fileText(resolver_);
    EXPECT_EQ(test::fileText(resolver_), before);
    EXPECT_TRUE(vpndLogs("charon is gone")) << test::fileText(vpndLogPath());

    ASSERT_NO_THROW(bed_.startClientCharon());
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    EXPECT_TRUE(pingThroughTheTunnel());
    ASSERT_TRUE(resolverNamesTheServer(true));
    bed_.killClientCharon();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
    EXPECT_FALSE(resolverNamesTheServer(false)) << test::fileText(resolver_);

    ASSERT_NO_THROW(bed_.startClientCharon());
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    const std::size_t logged = test::fileText(vpndLogPath()).size();
    client_->request(netext::op::personalStop, nlohmann::json::object());
    client_->request(netext::op::personalRemove, nlohmann::json::object());
    EXPECT_EQ(waitFor({VPNStatus::invalid}, 15s), VPNStatus::invalid);
    // Whatever runs last has finished once charon holds no secret of ours.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!charonSecrets().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(charonSecrets().empty());
    EXPECT_EQ(test::fileText(vpndLogPath()).find("failed", logged), std::string::npos)
        << test::fileText(vpndLogPath());
    EXPECT_EQ(test::fileText(resolver_), before);
}

// A server that never answers. vpnd ends the attempt once the server has stayed silent for a
// moment, and the member hears why and of what kind; a stop while charon still tries is in vpnd's
// log, with charon's last word on the attempt.
TEST_F(IKEv2EndToEndTest, ADownServersEndReachesTheMemberAndAStopWhileConnectingIsLogged) {
    IKEv2Config down = line(kPassword);
    down.serverIP = "10.231.0.9"; // on the bed's link, where nobody answers
    auto& s = service(down);
    s.setup(down);
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::disconnected, VPNStatus::connected}), VPNStatus::disconnected);
    const auto failure = manager_->connection().failure();
    ASSERT_TRUE(failure) << test::fileText(vpndLogPath());
    EXPECT_EQ(failure->kind, netext::FailureKind::peerNotResponding) << failure->reason;
    EXPECT_EQ(failure->reason.rfind("no answer from the server within 2.5 s (charon: ", 0), 0u)
        << failure->reason;
    EXPECT_TRUE(vpndLogs("IKEv2 connect failed: " + failure->reason)) << test::fileText(vpndLogPath());

    const std::string clientLog = bed_.dir() + "/client.log";
    const std::size_t before = test::fileText(clientLog).size();
    s.start();
    ASSERT_EQ(manager_->connection().status(), VPNStatus::connecting);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (test::fileText(clientLog).find("initiating IKE_SA", before) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "charon never tried again";
        std::this_thread::sleep_for(50ms);
    }
    client_->request(netext::op::personalStop, nlohmann::json::object());
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
    EXPECT_TRUE(vpndLogs("IKEv2 attempt of uid " + std::to_string(::geteuid()) +
                         " stopped while connecting; charon's last word: "))
        << test::fileText(vpndLogPath());
    EXPECT_FALSE(manager_->connection().failureReason()) << "the member's own stop is no failure";
}

// Two members of the group, A and B, on one machine. B saves a line with A's EAP user name and B's
// own server, which knows A's password (so its log tells whether an answer was made from it) and
// holds its replies until A has tried to connect meanwhile. charon never answers B's server with
// A's password: A's start is refused while B's attempt lasts, and A connects once it is over;
// B's start is refused while A is up.
TEST_F(IKEv2EndToEndTest, AMembersSecretIsNeverUsedForAnotherMembersConnection) {
    using nlohmann::json;
    ASSERT_NO_THROW(bed_.addSecondServer(kPassword));
    constexpr uid_t a = 61011, b = 61012;
    const auto ask = [&](uid_t member, json request) {
        request["id"] = 1;
        return test::VpndTestBed::askAs(vpnd_->socketPath(), member, "nogroup", request);
    };
    const auto statusOf = [&](uid_t member) {
        return ask(member, {{"op", "personal.load"}})["configuration"]["status"].get<int>();
    };
    const auto settlesAt = [&](uid_t member, int wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = statusOf(member);
        while (status != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            status = statusOf(member);
        }
        return status;
    };
    const auto refused = [](const json& reply) {
        return reply["ok"] == false &&
               reply["error"]["code"] == int(netext::VPNError::Code::anotherUserConnected);
    };
    const auto der = [](const std::string& pem) {
        return test::IKEv2Bed::run("openssl x509 -in " + pem + " -outform DER | base64 -w0");
    };
    const auto save = [&](uid_t member, const std::string& server, const std::string& password,
                          const std::string& certificate) {
        return ask(member, {{"op", "personal.save"},
                            {"configuration", test::personalConfiguration(server, kUser)},
                            {"secret", crypto::base64Encode(password)},
                            {"certificate", der(certificate)}});
    };
    const std::string secondLog = bed_.dir() + "/second.log";
    const auto secondAcceptedAnAnswer = [&] {
        return test::fileText(secondLog).find("EAP method EAP_MSCHAPV2 succeeded") != std::string::npos;
    };
    ASSERT_EQ(save(a, test::IKEv2Bed::kServerIP, kPassword, bed_.value("SERVER_CERT"))["ok"], true);
    ASSERT_EQ(save(b, "10.241.0.1", "b's guess", bed_.value("SECOND_CERT"))["ok"], true);

    const pid_t second = std::stoi(bed_.value("SECOND_PID"));
    ASSERT_EQ(::kill(second, SIGSTOP), 0);
    const auto started = ask(b, {{"op", "personal.start"}});
    EXPECT_EQ(started["ok"], true) << started;
    EXPECT_EQ(statusOf(b), 2);
    EXPECT_TRUE(refused(ask(a, {{"op", "personal.start"}})));
    ASSERT_EQ(::kill(second, SIGCONT), 0);
    EXPECT_EQ(settlesAt(b, 1), 1);
    EXPECT_NE(test::fileText(secondLog).find("EAP-MS-CHAPv2 verification failed"), std::string::npos)
        << "B's server got no answer made from B's own password:\n"
        << bed_.logTail("second");
    EXPECT_FALSE(secondAcceptedAnAnswer()) << bed_.logTail("second");

    ASSERT_EQ(ask(a, {{"op", "personal.start"}})["ok"], true);
    ASSERT_EQ(settlesAt(a, 3), 3);
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_TRUE(refused(ask(b, {{"op", "personal.start"}})));
    EXPECT_EQ(statusOf(a), 3);
    EXPECT_EQ(statusOf(b), 1);
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_FALSE(secondAcceptedAnAnswer()) << bed_.logTail("second");

    EXPECT_EQ(ask(a, {{"op", "personal.stop"}})["ok"], true);
    EXPECT_EQ(settlesAt(a, 1), 1);
}

// Member B saves and removes a line over and over while member A connects and disconnects: B's
// clean-ups never take A's credentials, loaded meanwhile, for leftovers, so every start of A
// connects.
TEST_F(IKEv2EndToEndTest, AnotherMembersRemovalsNeverWipeAMembersCredentialsMidConnect) {
    using nlohmann::json;
    constexpr uid_t a = 61021, b = 61022;
    constexpr int kStarts = 20;
    const auto ask = [&](uid_t member, json request) {
        request["id"] = 1;
        return test::VpndTestBed::askAs(vpnd_->socketPath(), member, "nogroup", request);
    };
    const auto statusOf = [&](uid_t member) {
        return ask(member, {{"op", "personal.load"}})["configuration"]["status"].get<int>();
    };
    const std::string certificate =
        test::IKEv2Bed::run("openssl x509 -in " + bed_.value("SERVER_CERT") + " -outform DER | base64 -w0");
    const auto save = [&](uid_t member) {
        return ask(member, {{"op", "personal.save"},
                            {"configuration", test::personalConfiguration(test::IKEv2Bed::kServerIP, kUser)},
                            {"secret", crypto::base64Encode(kPassword)},
                            {"certificate", certificate}});
    };
    ASSERT_EQ(save(a)["ok"], true);
    std::atomic<bool> done = false;
    std::atomic<int> removals = 0;
    std::jthread churn([&] {
        while (!done) {
            save(b);
            ask(b, {{"op", "personal.remove"}});
            ++removals;
        }
    });
    int failures = 0;
    for (int i = 0; i < kStarts; ++i) {
        const auto started = ask(a, {{"op", "personal.start"}});
        if (started["ok"] != true) {
            // B's clean-up still counts as holding charon: A's start is refused, and tried again.
            ASSERT_EQ(started["error"]["code"], int(netext::VPNError::Code::anotherUserConnected)) << started;
            --i;
            continue;
        }
        int status = statusOf(a);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (status == 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            status = statusOf(a);
        }
        if (status != 3) ++failures;
        ask(a, {{"op", "personal.stop"}});
        while (statusOf(a) != 1 && std::chrono::steady_clock::now() < deadline + 15s)
            std::this_thread::sleep_for(20ms);
    }
    done = true;
    churn.join();
    RecordProperty("failures", failures);
    RecordProperty("removals", removals.load());
    EXPECT_EQ(failures, 0) << "of " << kStarts << " starts, with " << removals << " removals of B";
}

// The responder's DNS server goes on the device the tunnel carries it through (kernel-libipsec's
// here), never on the uplink that charon names as the connection's interface.
TEST_F(IKEv2EndToEndTest, TheRespondersDnsServerGoesOnTheDeviceThatCarriesItsTraffic) {
    settingsRecord_ = bed_.dir() + "/settings.record";
    restartVpnd();
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    const std::string route =
        test::IKEv2Bed::run("ip -n " + bed_.value("CLIENT_NS") + " -o route get 10.232.0.1 2>&1");
    const auto at = route.find(" dev ");
    ASSERT_NE(at, std::string::npos) << route;
    const std::string device = route.substr(at + 5, route.find(' ', at + 5) - at - 5);
    EXPECT_EQ(device.rfind("vko", 0), std::string::npos) << "the tunnel goes through the uplink? " << route;
    const std::string record = test::fileText(settingsRecord_);
    EXPECT_NE(record.find("\"interfaceName\":\"" + device + "\""), std::string::npos)
        << "not applied on " << device << ":\n"
        << record;
    // The SA it names (for the DNS filter where the kernel carries ESP) is the one charon made.
    const std::string sas =
        test::IKEv2Bed::run("swanctl --list-sas --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1");
    const auto reqid = sas.find("reqid ");
    ASSERT_NE(reqid, std::string::npos) << sas;
    const std::string number =
        sas.substr(reqid + 6, sas.find_first_not_of("0123456789", reqid + 6) - reqid - 6);
    const auto named = record.find("\"ipsecReqid\":" + number);
    EXPECT_TRUE(named != std::string::npos &&
                !std::isdigit(static_cast<unsigned char>(record[named + 13 + number.size()])))
        << "not the SA charon lists (reqid " << number << "):\n"
        << record;

    // The next vpnd holds them to the SA charon has when it takes the tunnel over, whatever the
    // record names (charon may have made the SAs again while no vpnd listened).
    const std::string dnsRecord = vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid()) + ".dns";
    vpnd_->stop();
    auto left = nlohmann::json::parse(test::fileText(dnsRecord));
    left["ipsecReqid"] = std::stoul(number) + 1000;
    std::ofstream(dnsRecord, std::ios::trunc) << left.dump();
    vpnd_->start();
    startVpnd();
    auto& adopted = service(std::nullopt);
    ASSERT_EQ(waitFor({VPNStatus::connected}, 10s, true), VPNStatus::connected);
    const std::string after = test::fileText(settingsRecord_);
    const auto inPlace = after.rfind("apply in place ");
    ASSERT_NE(inPlace, std::string::npos) << after;
    EXPECT_EQ(nlohmann::json::parse(after.substr(inPlace + 15, after.find('\n', inPlace) - inPlace - 15))
                  .value("ipsecReqid", 0u),
              std::stoul(number))
        << after;
    EXPECT_EQ(nlohmann::json::parse(test::fileText(dnsRecord)).value("ipsecReqid", 0u), std::stoul(number));
    adopted.stop();
}

// DNS servers that cannot be put in place end the connection with the reason: never connected
// with lookups outside the tunnel (the writer is not there).
TEST_F(IKEv2EndToEndTest, DnsServersThatCannotBeAppliedEndTheConnection) {
    writerSocket_ = bed_.dir() + "/nobody.sock";
    restartVpnd();
    startTheLine();
    EXPECT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::disconnected);
    const auto loaded = client_->request(netext::op::personalLoad, nlohmann::json::object());
    EXPECT_NE(loaded["configuration"].value("reason", "").find("network settings were not applied"),
              std::string::npos)
        << loaded;
    // It stays down: charon's SA is taken out again.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (pingThroughTheTunnel() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
}

// A responder that names a DNS server outside the traffic selectors it grants (it offers only
// 10.232.0.1/32 and names 10.232.0.99): the tunnel cannot carry lookups to it, so the connect ends
// with a reason the member can act on, whether the machine has no route to it at all or routes it
// by the uplink, where the DNS filter would refuse every lookup while "connected".
TEST_F(IKEv2EndToEndTest, ADnsServerOutsideTheTrafficSelectorsEndsTheConnectWithItsReason) {
    int status = -1;
    const std::string swanctl = bed_.dir() + "/swanctl.conf";
    const std::string loaded =
        test::IKEv2Bed::run("sed -i 's/dns = 10.232.0.1 /dns = 10.232.0.99 /' " + swanctl +
                                " && swanctl --load-pools --uri unix://" + bed_.value("SERVER_VICI") +
                                " --file " + swanctl + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << loaded;
    const std::string before = test::fileText(resolver_);
    for (const bool uplinkRoute : {false, true}) {
        SCOPED_TRACE(uplinkRoute ? "routed by the uplink" : "no route");
        if (uplinkRoute) {
            ASSERT_EQ(test::IKEv2Bed::run("ip -n " + bed_.value("CLIENT_NS") +
                                          " route add default via 10.231.0.1 2>&1"),
                      "");
        }
        auto& s = service(line(kPassword));
        s.setup(line(kPassword));
        s.start();
        EXPECT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::disconnected);
        const auto load = client_->request(netext::op::personalLoad, nlohmann::json::object());
        EXPECT_EQ(load["configuration"].value("reason", ""),
                  "The network settings were not applied: the VPN server assigned DNS servers its tunnel "
                  "does not carry (10.232.0.99); ask its administrator for one inside the tunnel")
            << load;
        EXPECT_EQ(test::fileText(resolver_), before);
        EXPECT_FALSE(dnsFilterHeld());
        s.stop();
    }
}

// The member's last word is a stop: a stop, a start and a stop back to back on a connected line
// leave no attempt to run afterwards, and nothing of one is applied.
TEST_F(IKEv2EndToEndTest, AStopStartStopLeavesNothingToRunAfterTheLastStop) {
    const std::string before = test::fileText(resolver_);
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    const std::size_t initiated = initiatedSAs();
    client_->request(netext::op::personalStop, nlohmann::json::object());
    client_->request(netext::op::personalStart, nlohmann::json::object());
    client_->request(netext::op::personalStop, nlohmann::json::object());
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
    // Whatever was queued would run within charon's clean-up and one attempt; watch that long.
    const auto until = std::chrono::steady_clock::now() + 5s;
    bool named = false;
    while (std::chrono::steady_clock::now() < until) {
        named = named || test::fileText(resolver_).find("nameserver 10.232.0.1\n") != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(initiatedSAs(), initiated) << "charon began an IKE SA after the last stop";
    EXPECT_FALSE(named) << "the tunnel's DNS server was written after the last stop";
    EXPECT_EQ(test::fileText(resolver_), before);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
}

// What vpnd survives is no error of its own: a server refusing the member's password and charon
// dying under a connected line reach the journal as warnings, and nothing of either as an error.
TEST_F(IKEv2EndToEndTest, FailuresVpndSurvivesReachTheJournalAsWarnings) {
    const std::string folder = bed_.dir() + "/journal";
    fs::create_directories(folder);
    TestJournal journal(folder);
    vpnd_->stop();
    vpnd_->journalTo(folder);
    vpnd_->start();
    startVpnd();

    auto& s = service(line("not-the-password"));
    s.setup(line("not-the-password"));
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::disconnected, VPNStatus::connected}), VPNStatus::disconnected);
    s.setup(line(kPassword));
    s.start();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    bed_.killClientCharon();
    ASSERT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);

    auto priorityOf = [&](const std::string& beginning) -> std::optional<std::string> {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        for (;;) {
            for (const auto& entry : journal.entries())
                if (entry.count("MESSAGE") && entry.at("MESSAGE").rfind(beginning, 0) == 0)
                    return entry.count("PRIORITY") ? entry.at("PRIORITY") : "none";
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    };
    EXPECT_EQ(priorityOf("IKEv2 connect failed: "), "4");
    EXPECT_EQ(priorityOf("charon is gone ("), "4");
    std::string errors;
    for (const auto& entry : journal.entries())
        if (entry.count("PRIORITY") && std::stoi(entry.at("PRIORITY")) <= 3)
            errors += entry.count("MESSAGE") ? entry.at("MESSAGE") + "\n" : "(no message)\n";
    EXPECT_EQ(errors, "");
    EXPECT_EQ(test::fileText(vpndLogPath()).find("IKEv2 connect failed"), std::string::npos)
        << "the journal's entries went to the output as well";
}

// After a reboot with the line up (vpnd and charon both gone), the next vpnd finds the member's
// configuration, secret and DNS record held by no tunnel: they go.
TEST_F(IKEv2EndToEndTest, WhatARebootLeftOfAConnectedLineIsRemovedAtStart) {
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    const std::string base = vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid());
    ASSERT_TRUE(fs::exists(base + ".ikev2"));
    ASSERT_TRUE(fs::exists(base + ".dns"));
    ::kill(vpnd_->pid(), SIGKILL);
    vpnd_->stop();
    bed_.killClientCharon();
    ASSERT_NO_THROW(bed_.startClientCharon());
    vpnd_->start();
    startVpnd();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while ((fs::exists(base + ".ikev2") || fs::exists(base + ".dns")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(base + ".ikev2")) << "the EAP secret is left";
    EXPECT_FALSE(fs::exists(base + ".dns"));
    EXPECT_FALSE(fs::exists(base + ".network"));
    EXPECT_FALSE(dnsFilterHeld());
    EXPECT_TRUE(
        client_->request(netext::op::personalLoad, nlohmann::json::object())["configuration"].is_null());
}

// vpnd stops (SIGTERM, as a restart or a package upgrade stops it) and is killed while charon keeps
// the tunnel: the tunnel's DNS server and the filter stay as they are all along, and each next vpnd
// takes them over in place: no moment with the machine's own resolver or without the filter.
TEST_F(IKEv2EndToEndTest, VpndsStopsAndKillsLeaveTheTunnelsDnsInPlaceForTheNextToTakeOver) {
    const std::string before = test::fileText(resolver_);
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_TRUE(resolverNamesTheServer(true));
    ASSERT_TRUE(dnsFilterHeld());
    BedDnsServer dns(bed_.value("SERVER_NS"));
    ASSERT_TRUE(dns.listening());

    // Looks at the resolver file and the filter all the while vpnd goes and comes back.
    std::atomic<int> resolverGaps{0}, filterGaps{0}, looks{0};
    std::atomic<bool> watching{true};
    std::thread resolverWatch([&] {
        while (watching) {
            if (test::fileText(resolver_).find("nameserver 10.232.0.1\n") == std::string::npos)
                ++resolverGaps;
            ++looks;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread filterWatch([&] {
        while (watching)
            if (!dnsFilterHeld()) ++filterGaps;
    });
    for (const int signal : {SIGTERM, SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGTERM ? "stopped" : "killed");
        dropTheAppSide();
        ::kill(vpnd_->pid(), signal);
        vpnd_->stop();
        EXPECT_TRUE(dnsFilterHeld());
        EXPECT_TRUE(resolverNamesTheServer(true));
        vpnd_->start();
        startVpnd();
        service(std::nullopt);
        ASSERT_EQ(waitFor({VPNStatus::connected}, 10s, true), VPNStatus::connected);
        EXPECT_EQ(lookUp("inside.bed.test").rfind("10.232.0.1 ", 0), 0u) << lookUp("inside.bed.test");
    }
    watching = false;
    resolverWatch.join();
    filterWatch.join();
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(resolverGaps.load(), 0) << "the machine's own resolver came back while the tunnel was up";
    EXPECT_EQ(filterGaps.load(), 0) << "the filter went while the tunnel was up";
    EXPECT_TRUE(pingThroughTheTunnel());

    service_->stop();
    expectTheMachinesDnsBack(before);
    expectNothingLeftInTheStateFolder();
}

// vpnd dies while a member's stop is under way (the server silent, so that charon's end of the
// connection waits): the next vpnd ends it, never reports it connected, and charon keeps neither the
// connection nor the member's secret; the resolver and the filter are as before the connect.
TEST_F(IKEv2EndToEndTest, AStopThatVpndDiedDuringIsFinishedByTheNextVpnd) {
    const std::string before = test::fileText(resolver_);
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_FALSE(charonSecrets().empty());
    bed_.silenceServer(true);
    {
        test::RawClient raw(vpnd_->socketPath());
        raw.sendLine(nlohmann::json{{"op", "personal.stop"}, {"id", 1}}.dump());
        ASSERT_TRUE(raw.receive()) << "the stop was not answered";
    }
    dropTheAppSide();
    ::kill(vpnd_->pid(), SIGKILL);
    vpnd_->stop();
    bed_.silenceServer(false);
    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    bool connectedSeen = false;
    const auto settled = [&] {
        connectedSeen = connectedSeen || service_->status() == VPNStatus::connected;
        const std::string conns =
            test::IKEv2Bed::run("swanctl --list-conns --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1");
        return charonSecrets().empty() && conns.find("vorka-") == std::string::npos && !dnsFilterHeld() &&
               test::fileText(resolver_) == before;
    };
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(settled()) << "charon's secrets: " << charonSecrets().size()
                           << ", filter held: " << dnsFilterHeld() << ", resolver:\n"
                           << test::fileText(resolver_);
    EXPECT_FALSE(connectedSeen) << "reported connected after the member's stop";
    EXPECT_EQ(service_->status(), VPNStatus::disconnected);
    expectNothingLeftInTheStateFolder();
}

// An upgrade from a vpnd that kept no wish record, which the upgrade stopped during a member's
// start: charon makes the tunnel with no vpnd and no record of it (no wish, no DNS record). The
// next vpnd asks charon all the same and ends it: never a tunnel up while the member reads
// "disconnected".
TEST_F(IKEv2EndToEndTest, AnUpgradeFromAVpndWithNoWishRecordDuringAStartLeavesNoTunnel) {
    const std::string before = test::fileText(resolver_);
    const std::string client = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string name = "vorka-" + std::to_string(::geteuid());
    const std::string clientLog = bed_.dir() + "/client.log";
    const std::size_t logged = test::fileText(clientLog).size();
    bed_.silenceServer(true);
    startTheLine();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (test::fileText(clientLog).find("initiating IKE_SA", logged) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "charon never began the start";
        std::this_thread::sleep_for(50ms);
    }
    dropTheAppSide();
    ::kill(vpnd_->pid(), SIGKILL);
    vpnd_->stop();
    // The layout the older vpnd left: nothing of the start.
    for (const char* record : {".wish", ".stop", ".dns", ".network"})
        fs::remove(vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid()) + record);
    bed_.silenceServer(false);
    const auto sas = [&] { return test::IKEv2Bed::run("swanctl --list-sas" + client + " 2>&1"); };
    deadline = std::chrono::steady_clock::now() + 60s;
    while (sas().find("ESTABLISHED") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "charon never made the tunnel: " << sas();
        std::this_thread::sleep_for(100ms);
    }
    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    bool connectedSeen = false;
    const auto nothingInCharon = [&] {
        connectedSeen = connectedSeen || service_->status() == VPNStatus::connected;
        const auto secrets = charonSecrets();
        return sas().find(name) == std::string::npos &&
               test::IKEv2Bed::run("swanctl --list-conns" + client + " 2>&1").find(name) ==
                   std::string::npos &&
               std::find(secrets.begin(), secrets.end(), name) == secrets.end();
    };
    deadline = std::chrono::steady_clock::now() + 40s;
    while (!nothingInCharon() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(nothingInCharon()) << "left in charon: " << sas();
    EXPECT_FALSE(connectedSeen);
    EXPECT_EQ(service_->status(), VPNStatus::disconnected);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_FALSE(dnsFilterHeld());
    EXPECT_EQ(test::fileText(resolver_), before);
    expectNothingLeftInTheStateFolder();
}

// The package's removal tells vpnd that no vpnd follows (SIGUSR1): it ends the IKEv2 tunnel charon
// would keep, takes it and the member's secret out of charon and puts the resolver back as it goes.
TEST_F(IKEv2EndToEndTest, AVpndThatNoneFollowsEndsTheIKEv2TunnelAndPutsDnsBack) {
    const std::string before = test::fileText(resolver_);
    startTheLine();
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    ASSERT_TRUE(dnsFilterHeld());
    dropTheAppSide();
    // As the package's prerm does: the signal, then the unit's stop.
    ::kill(vpnd_->pid(), SIGUSR1);
    vpnd_->stop();
    EXPECT_EQ(test::fileText(resolver_), before);
    EXPECT_FALSE(dnsFilterHeld());
    EXPECT_TRUE(charonSecrets().empty());
    EXPECT_EQ(test::IKEv2Bed::run("swanctl --list-sas --uri unix://" + bed_.value("CLIENT_VICI") + " 2>&1")
                  .find("vorka-"),
              std::string::npos);
    EXPECT_FALSE(pingThroughTheTunnel());
    expectNothingLeftInTheStateFolder();
}

} // namespace

// The client reauthenticates its IKE SA, in both of charon's ways: breaking the old one before it
// makes the new one (charon's default), and making the new one first; or rekeys it in place.
// None is an end: the member stays connected with the responder's DNS server, and the tunnel
// carries traffic on the new SA. Its DNS servers are applied again over those in place: the
// resolver never names the uplink's server, and where the tunnel stays up throughout (making the
// new SA first, a rekey in place) every lookup meanwhile is answered. A real end afterwards still
// ends it.
TEST_F(IKEv2EndToEndTest, AClientsReauthenticationKeepsTheConnectionAndItsDns) {
    BedDnsServer dns(bed_.value("SERVER_NS"));
    ASSERT_TRUE(dns.listening());
    const std::string uri = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string name = "vorka-" + std::to_string(::geteuid());
    const struct {
        const char* makeBeforeBreak;
        const char* rekey;
        const char* vpndSays;
    } rows[] = {
        {"no", "--reauth", "reauthenticated"},
        {"yes", "--reauth", "replaced by"},
        // A plain rekey in place, for the real end after it.
        {"no", "", "rekeyed to"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("make_before_break = ") + row.makeBeforeBreak + ", " + row.rekey);
        std::ofstream(bed_.dir() + "/client.conf", std::ios::app)
            << "charon-systemd {\n  make_before_break = " << row.makeBeforeBreak << "\n}\n";
        test::IKEv2Bed::run("swanctl --reload-settings" + uri);
        auto& s = service(line(kPassword));
        s.setup(line(kPassword));
        s.start();
        ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
        ASSERT_TRUE(resolverNamesTheServer(true));
        const auto connectedAt = s.connectedDate();
        const auto saidBefore = test::fileText(vpndLogPath()).size();
        const auto reauthsBefore = bed_.logCount("client", "reauthenticating IKE_SA");

        test::FileVersions versions(resolver_);
        std::atomic<int> lookups{0}, failed{0};
        std::atomic<bool> looking{true};
        std::thread lookupLoop([&] {
            while (looking) {
                ++lookups;
                if (lookUp("inside.bed.test").rfind("10.232.0.1 ", 0) != 0) ++failed;
            }
        });
        int status = -1;
        const std::string out = test::IKEv2Bed::run(
            "swanctl --rekey " + std::string(row.rekey) + " --ike " + name + uri + " 2>&1", &status);
        // vpnd has taken the old SA's end for what it is once it says so, and a reauthentication's
        // new CHILD_SA has its DNS servers once the resolver file is written.
        EXPECT_TRUE(vpndLogs(row.vpndSays)) << test::fileText(vpndLogPath());
        if (*row.rekey) {
            EXPECT_TRUE(test::waitFor([&] { return !versions.seen().empty(); }, 15s));
        }
        const int lookupsThen = lookups;
        EXPECT_TRUE(test::waitFor([&] { return lookups > lookupsThen + 2; }, 60s));
        looking = false;
        lookupLoop.join();
        ASSERT_EQ(status, 0) << out;
        // Breaking the old SA first leaves no tunnel for a moment: lookups then may fail.
        if (std::string(row.makeBeforeBreak) == "yes" || !*row.rekey) {
            EXPECT_EQ(failed.load(), 0) << "of " << lookups.load() << " lookups";
        }
        for (const auto& version : versions.seen())
            EXPECT_NE(version.find("nameserver 10.232.0.1\n"), std::string::npos) << "the resolver held:\n"
                                                                                  << version;
        EXPECT_EQ(bed_.logCount("client", "reauthenticating IKE_SA"), reauthsBefore + (*row.rekey ? 1 : 0));
        EXPECT_TRUE(pingThroughTheTunnel());
        EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
        EXPECT_EQ(s.connectedDate(), connectedAt);
        EXPECT_TRUE(resolverNamesTheServer(true)) << test::fileText(resolver_);
        EXPECT_TRUE(dnsFilterHeld());
        EXPECT_EQ(test::fileText(vpndLogPath()).find("went down", saidBefore), std::string::npos)
            << test::fileText(vpndLogPath());

        // Root's end of it is still an end.
        test::IKEv2Bed::run("swanctl --terminate --ike " + name + uri + " 2>&1");
        EXPECT_EQ(waitFor({VPNStatus::disconnected}, 15s), VPNStatus::disconnected);
        EXPECT_FALSE(resolverNamesTheServer(false));
        EXPECT_FALSE(pingThroughTheTunnel());
    }
}

// The server ends the connection's CHILD_SA alone and keeps the IKE SA (its administrator closes
// it): charon makes no new one, and the member has no tunnel. It ends, with the reason, its DNS
// server and filter go, and charon holds nothing of it. A rekey of the CHILD_SA before, by either
// side, is no end: the member stays connected with its DNS.
TEST_F(IKEv2EndToEndTest, AServerThatClosesOnlyTheTunnelEndsTheConnectionButARekeyOfItDoesNot) {
    const std::string before = test::fileText(resolver_);
    const std::string server = " --uri unix://" + bed_.value("SERVER_VICI");
    const std::string client = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string name = "vorka-" + std::to_string(::geteuid());
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    auto& s = *service_;
    for (const std::string& rekey : {"--child bed" + server, "--child " + name + client}) {
        int status = -1;
        const std::string out = test::IKEv2Bed::run("swanctl --rekey " + rekey + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_TRUE(pingThroughTheTunnel()) << rekey;
        EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
        EXPECT_TRUE(resolverNamesTheServer(true));
        EXPECT_TRUE(dnsFilterHeld());
    }

    int status = -1;
    const std::string out =
        test::IKEv2Bed::run("swanctl --terminate --child bed" + server + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 60s), VPNStatus::disconnected);
    const auto load = client_->request(netext::op::personalLoad, nlohmann::json::object());
    EXPECT_EQ(load["configuration"].value("reason", ""), "the server closed the tunnel") << load;
    // The events come in order: the rekeys were seen before the close, and none counted as a down.
    const std::string log = test::fileText(vpndLogPath());
    const std::string down = "CHILD_SA went down while the IKE SA stays";
    EXPECT_NE(log.find(down), std::string::npos) << log;
    EXPECT_EQ(log.find(down, log.find(down) + 1), std::string::npos) << log;
    expectTheMachinesDnsBack(before);
    EXPECT_FALSE(pingThroughTheTunnel());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string sas;
    while ((sas = test::IKEv2Bed::run("swanctl --list-sas" + client + " 2>&1")).find(name) !=
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sas.find(name), std::string::npos) << "charon keeps the IKE SA:\n" << sas;
    s.stopAndRemove();
}

// The server lets the CHILD_SA expire without a rekey; its charon deletes it and makes a new one
// on the same IKE SA. The tunnel is back within the bound: the member stays connected with its
// DNS.
TEST_F(IKEv2EndToEndTest, ATunnelTheServerMakesAgainAfterItExpiredKeepsTheConnection) {
    const std::string swanctl = bed_.dir() + "/swanctl.conf";
    int status = -1;
    const std::string loaded =
        test::IKEv2Bed::run("sed -i 's|local_ts = 10.232.0.1/32|&\\n rekey_time = 0\\n life_time = 10s|' " +
                                swanctl + " && swanctl --load-conns --uri unix://" +
                                bed_.value("SERVER_VICI") + " --file " + swanctl + " 2>&1",
                            &status);
    ASSERT_EQ(status, 0) << loaded;
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    auto& s = *service_;
    const auto connectedAt = s.connectedDate();
    // The CHILD_SA's life time is the server's: waited for as long as a loaded machine takes.
    ASSERT_TRUE(vpndLogs("CHILD_SA went down while the IKE SA stays", 60s)) << test::fileText(vpndLogPath());
    EXPECT_TRUE(vpndLogs("has a new CHILD_SA", 60s)) << test::fileText(vpndLogPath());
    // The new CHILD_SA expires after 10 s too, and a loaded machine may be that far on: the
    // tunnel carries traffic again once the server has made the next one.
    EXPECT_TRUE(test::waitFor([&] { return pingThroughTheTunnel(); }, 60s));
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
    EXPECT_EQ(s.connectedDate(), connectedAt);
    EXPECT_TRUE(resolverNamesTheServer(true));
    EXPECT_TRUE(dnsFilterHeld());
    EXPECT_EQ(test::fileText(vpndLogPath()).find("went down\n"), std::string::npos)
        << test::fileText(vpndLogPath());
    s.stopAndRemove();
}

// vpnd stops, and charon reauthenticates the member's IKE SA meanwhile, breaking the old one before
// it makes the new one, which the server is slow to take (it drops IKE_SA_INIT requests for a
// while). The next vpnd finds charon making the IKE SA: it waits for it with the DNS server and
// filter in place, and takes the connection over once it is up.
TEST_F(IKEv2EndToEndTest, AVpndStartedWhileCharonReauthenticatesTakesTheConnectionOverOnceItIsUp) {
    // charon's own retransmits: its new SA keeps asking long after the server takes it again.
    bed_.useCharonsRetransmits();
    const std::string before = test::fileText(resolver_);
    const std::string client = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string nft = "ip netns exec " + bed_.value("SERVER_NS") + " /usr/sbin/nft ";
    ASSERT_NO_FATAL_FAILURE(connectTheLine());

    ASSERT_NO_FATAL_FAILURE(reauthenticateWithNoVpndAndTheServerDroppingNewSas());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string sas;
    while (((sas = test::IKEv2Bed::run("swanctl --list-sas" + client + " 2>&1")).find("ESTABLISHED") !=
                std::string::npos ||
            sas.find("CONNECTING") == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(sas.find("CONNECTING"), std::string::npos) << sas;
    ASSERT_EQ(sas.find("ESTABLISHED"), std::string::npos) << sas;

    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    EXPECT_TRUE(vpndLogs("charon makes its IKE SA again")) << test::fileText(vpndLogPath());
    EXPECT_TRUE(resolverNamesTheServer(true));
    EXPECT_TRUE(dnsFilterHeld());
    ASSERT_EQ(test::IKEv2Bed::run(nft + "delete table inet bed_slow 2>&1"), "");
    EXPECT_EQ(waitFor({VPNStatus::connected}, 40s, true), VPNStatus::connected);
    EXPECT_TRUE(resolverNamesTheServer(true)) << test::fileText(resolver_);
    EXPECT_TRUE(dnsFilterHeld());
    EXPECT_TRUE(pingThroughTheTunnel());

    service_->stop();
    expectTheMachinesDnsBack(before);
}

// The server closes the tunnel while no vpnd runs, and keeps the IKE SA: the next vpnd takes the
// connection over and, no CHILD_SA coming back, ends it as if it had seen the close.
TEST_F(IKEv2EndToEndTest, AVpndStartedAfterTheServerClosedTheTunnelEndsTheConnection) {
    const std::string before = test::fileText(resolver_);
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    dropTheAppSide();
    vpnd_->stop();
    int status = -1;
    const std::string out = test::IKEv2Bed::run(
        "swanctl --terminate --child bed --uri unix://" + bed_.value("SERVER_VICI") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    ASSERT_TRUE(vpndLogs("took over the IKEv2 connection")) << test::fileText(vpndLogPath());
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 60s, true), VPNStatus::disconnected);
    const auto load = client_->request(netext::op::personalLoad, nlohmann::json::object());
    EXPECT_EQ(load["configuration"].value("reason", ""), "the server closed the tunnel") << load;
    expectTheMachinesDnsBack(before);
}

// vpnd restarts while charon reauthenticates the member's IKE SA the way that breaks the old one
// first, and the server is slow to answer (silent for a while): the next vpnd finds the old SA
// going and no new one yet. The member asked for the connection and charon still makes it: vpnd
// keeps the DNS server and filter, waits, and takes the new SA over.
TEST_F(IKEv2EndToEndTest, AVpndRestartedDuringABreakBeforeMakeReauthenticationKeepsTheConnection) {
    // charon's own retransmits: its delete is asked again after the server speaks again.
    bed_.useCharonsRetransmits();
    const std::string client = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string name = "vorka-" + std::to_string(::geteuid());
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    dropTheAppSide();
    vpnd_->stop();
    bed_.silenceServer(true);
    // The server speaks again however the test ends.
    const std::unique_ptr<test::IKEv2Bed, void (*)(test::IKEv2Bed*)> speaks(
        &bed_, [](test::IKEv2Bed* bed) { bed->silenceServer(false); });
    int status = -1;
    const std::string out =
        test::IKEv2Bed::run("swanctl --rekey --reauth --ike " + name + client + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // The old SA goes, slowly, and no new one is up.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string sas;
    while ((sas = test::IKEv2Bed::run("swanctl --list-sas" + client + " 2>&1")).find("ESTABLISHED") !=
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(sas.find("ESTABLISHED"), std::string::npos) << sas;

    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    const bool waits = vpndLogs("charon makes its IKE SA again");
    bed_.silenceServer(false);
    EXPECT_TRUE(waits) << test::fileText(vpndLogPath());
    EXPECT_TRUE(resolverNamesTheServer(true));
    EXPECT_TRUE(dnsFilterHeld());
    EXPECT_EQ(waitFor({VPNStatus::connected}, 40s, true), VPNStatus::connected);
    EXPECT_TRUE(resolverNamesTheServer(true)) << test::fileText(resolver_);
    EXPECT_TRUE(dnsFilterHeld());
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_TRUE(fs::exists(vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid()) + ".ikev2"))
        << "the member's configuration is kept";
    service_->stop();
}

// The member stops while the next vpnd waits for charon's new IKE SA: the stop is acted on. The
// tunnel ends, its DNS and filter go, charon holds nothing of it (secret included), and the
// member's status reads disconnected only then.
TEST_F(IKEv2EndToEndTest, AStopDuringTheTakeoversWaitEndsTheTunnel) {
    bed_.useCharonsRetransmits();
    const std::string before = test::fileText(resolver_);
    const std::string client = " --uri unix://" + bed_.value("CLIENT_VICI");
    const std::string name = "vorka-" + std::to_string(::geteuid());
    const std::string nft = "ip netns exec " + bed_.value("SERVER_NS") + " /usr/sbin/nft ";
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    ASSERT_NO_FATAL_FAILURE(reauthenticateWithNoVpndAndTheServerDroppingNewSas());
    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    ASSERT_TRUE(vpndLogs("charon makes its IKE SA again")) << test::fileText(vpndLogPath());
    EXPECT_EQ(service_->status(), VPNStatus::connecting);
    service_->stop();
    // Only once charon holds nothing of it does the member read disconnected.
    EXPECT_EQ(waitFor({VPNStatus::disconnected}, 25s, true), VPNStatus::disconnected);
    EXPECT_EQ(charonSecrets(), vici::Message::List{});
    EXPECT_EQ(test::IKEv2Bed::run("swanctl --list-conns" + client + " 2>&1").find(name), std::string::npos);
    ASSERT_EQ(test::IKEv2Bed::run(nft + "delete table inet bed_slow 2>&1"), "");
    // The server takes the new SA again: charon makes none, and nothing comes up.
    const std::string sas = test::IKEv2Bed::run("swanctl --list-sas" + client + " 2>&1");
    EXPECT_EQ(sas.find(name), std::string::npos) << sas;
    expectTheMachinesDnsBack(before);
    EXPECT_FALSE(pingThroughTheTunnel());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
}

// charon hangs (stopped) under a connected member who stops: the clean-up ends at its bound with
// the member reading "disconnected", and once charon answers again, what it still holds of the
// member (the connection, its secret) goes within the terminate time-out, nobody asking.
TEST_F(IKEv2EndToEndTest, WhatAHungCharonStillHoldsOfAStoppedMemberGoesOnceItAnswersAgain) {
    const std::string ours = "vorka-" + std::to_string(::geteuid());
    connectTheLine();
    const pid_t charon = std::stoi(test::fileText(bed_.dir() + "/client.pid"));
    ASSERT_EQ(::kill(charon, SIGSTOP), 0);
    client_->request(netext::op::personalStop, nlohmann::json::object());
    const bool ended = waitFor({VPNStatus::disconnected}, 30s) == VPNStatus::disconnected;
    const bool logged = vpndLogs("IKEv2 clean-up failed", 30s);
    ASSERT_EQ(::kill(charon, SIGCONT), 0);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(logged) << test::fileText(vpndLogPath());

    const auto held = [&] {
        vici::Client client(bed_.value("CLIENT_VICI"));
        client.registerEvent("list-conn");
        client.request("list-conns");
        bool loaded = false;
        while (client.queuedEvents()) {
            const auto event = client.nextEvent();
            loaded |= event.message.section(ours) != nullptr;
        }
        const auto secrets = charonSecrets();
        return loaded || std::find(secrets.begin(), secrets.end(), ours) != secrets.end();
    };
    // The terminate time-out, vpnd's default.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (held() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(held()) << "charon still holds the member's connection or secret";
    EXPECT_TRUE(vpndLogs("charon answered again")) << test::fileText(vpndLogPath());
    EXPECT_EQ(manager_->connection().status(), VPNStatus::disconnected);
}

namespace {

// What another program does to charon's routing or to nftables around a member's IKEv2 tunnel.
struct IKEv2GuardRow {
    const char* name;
    const char* beforeTheConnect; // a shell line in the client's namespace; none: nothing
    const char* whileConnected;
};

void PrintTo(const IKEv2GuardRow& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// Member packets to the host the tunnel carries, counted where they reach the server in clear
// (by the veth, not out of its ESP). The client's main table has its own way there, by the uplink,
// as a LAN's router would give it.
class IKEv2Guard : public IKEv2EndToEndTest, public ::testing::WithParamInterface<IKEv2GuardRow> {
protected:
    void SetUp() override {
        IKEv2EndToEndTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        int status = -1;
        const std::string out = test::IKEv2Bed::run(
            in("client") + "ip route add 10.232.0.0/24 via 10.231.0.1 && " + in("server") +
                "nft 'add table inet bed_count; add chain inet bed_count pre { type filter hook prerouting "
                "priority -300; }; add rule inet bed_count pre iifname \"vki*\" ip daddr 10.232.0.1 udp "
                "dport 9 "
                "counter' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
    }

    std::string in(const char* side) const {
        return "ip netns exec " + bed_.value(side == std::string("client") ? "CLIENT_NS" : "SERVER_NS") + " ";
    }

    int clearPackets() const {
        const std::string listed = test::IKEv2Bed::run(in("server") + "nft list table inet bed_count");
        const auto at = listed.find("packets ");
        return at == std::string::npos ? -1 : std::atoi(listed.c_str() + at + 8);
    }

    // A member's process (nobody, as the app's side runs unprivileged) sends a datagram to the
    // carried host every 10 ms for `count` tries, in the background; the refusals it hears are
    // ignored.
    void memberSends(int count, bool background) const {
        test::IKEv2Bed::run(in("client") +
                            "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'for i in $(seq " +
                            std::to_string(count) +
                            "); do echo member 2>/dev/null >/dev/udp/10.232.0.1/9; sleep 0.01; done' " +
                            (background ? "</dev/null >/dev/null 2>&1 &" : ">/dev/null 2>&1"));
    }

    bool guardHeld() const {
        int status = -1;
        test::IKEv2Bed::run(in("client") + "nft list table inet vorka_ikev2_guard >/dev/null 2>&1", &status);
        return status == 0;
    }

    bool guardRecorded() const {
        return fs::exists(vpnd_->stateDir() + "/personal-" + std::to_string(::geteuid()) + ".guard");
    }
};

// Whatever another program does to charon's rule and routes or to nftables, before the connect or
// while connected, none of the member's packets to what the tunnel carries reaches the server in
// clear; the guard goes with the connection.
TEST_P(IKEv2Guard, NoMemberPacketLeavesInClearAndTheGuardGoesWithTheConnection) {
    const auto& row = GetParam();
    ASSERT_EQ(clearPackets(), 0);
    // The bed's uplink way works: without the tunnel the member's packets leave in clear.
    memberSends(5, false);
    ASSERT_TRUE(test::waitFor([&] { return clearPackets() > 0; })) << "the uplink way does not work";
    ASSERT_TRUE(test::waitFor([&] { return clearPackets() == 5; })) << clearPackets();

    int status = -1;
    if (*row.beforeTheConnect) {
        test::IKEv2Bed::run(in("client") + row.beforeTheConnect, &status);
        ASSERT_EQ(status, 0) << row.name;
    }
    // From the guard's making through the connect: the window in which charon makes its routes.
    startTheLine();
    ASSERT_TRUE(test::waitFor([&] { return guardHeld(); })) << "no guard while connecting";
    const int before = clearPackets();
    memberSends(300, true);
    ASSERT_EQ(waitFor({VPNStatus::connected, VPNStatus::disconnected}), VPNStatus::connected);
    EXPECT_TRUE(guardHeld());
    if (*row.whileConnected) {
        const std::string out =
            test::IKEv2Bed::run(in("client") + "bash -c '" + row.whileConnected + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << row.name << ": " << out;
    }
    memberSends(150, false);
    EXPECT_TRUE(test::waitFor([&] { return dnsFilterHeld(); })) << "the DNS filter is not back";
    EXPECT_EQ(clearPackets() - before, 0) << row.name << ": member packets reached the server in clear";
    EXPECT_TRUE(guardHeld());

    service(std::nullopt).stop();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}), VPNStatus::disconnected);
    EXPECT_FALSE(guardHeld()) << "the guard outlives the connection";
    EXPECT_FALSE(guardRecorded());
    // Nothing locks the member out: their packets take the uplink again.
    memberSends(5, false);
    EXPECT_TRUE(test::waitFor([&] { return clearPackets() > before; }));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IKEv2Guard,
    ::testing::Values(IKEv2GuardRow{"rule220DeletedBeforeTheConnect", "ip rule del pref 220", ""},
                      IKEv2GuardRow{"rule220DeletedWhileConnected", "", "ip rule del pref 220"},
                      IKEv2GuardRow{"routeDeletedWhileConnected", "", "ip route del 10.232.0.1 table 220"},
                      // Put back at once, and then the route goes too.
                      IKEv2GuardRow{
                          "nftablesFlushed", "",
                          "nft flush ruleset && for i in $(seq 200); do nft list table inet "
                          "vorka_ikev2_guard >/dev/null 2>&1 && break; sleep 0.05; done && nft list "
                          "table inet vorka_ikev2_guard >/dev/null && ip route del 10.232.0.1 table "
                          "220"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table of vpnd's that another program keeps it from making again (a table of that name the
// program owns) leaves the tunnel not whole: the member reads "reasserting" until vpnd can make it
// again, which it tries without waiting for a word, and then "connected".
TEST_F(IKEv2Guard, ATableVpndCannotMakeAgainReadsReasserting) {
    connectTheLine();
    ASSERT_TRUE(dnsFilterHeld());
    for (const std::string table : {"vorka_ikev2_guard", "vorka_dns"}) {
        SCOPED_TRACE(table);
        // The owner's hold lasts while this file does.
        const std::string held = vpnd_->stateDir() + "-held";
        std::ofstream(held).put('\n');
        int status = -1;
        const std::string out =
            test::IKEv2Bed::run(in("client") + "bash -c '{ (echo \"flush ruleset; add table inet " + table +
                                    " { flags owner; }\"; while [ -e " + held +
                                    " ]; do sleep 0.05; done) | nft -i; } </dev/null >/dev/null 2>&1 &' 2>&1",
                                &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(waitFor({VPNStatus::reasserting}), VPNStatus::reasserting);
        fs::remove(held);
        EXPECT_EQ(waitFor({VPNStatus::connected}), VPNStatus::connected);
        EXPECT_TRUE(test::waitFor([&] { return guardHeld() && dnsFilterHeld(); }));
    }
    service_->stop();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}), VPNStatus::disconnected);
    EXPECT_FALSE(guardHeld());
}

// A failed attempt, a killed vpnd and its unit's stop: the guard stays while the records say the
// connection is up (charon keeps it), the next vpnd takes it over, and it goes with the connection.
TEST_F(IKEv2Guard, AFailedAttemptLeavesNoGuardAndOneThatOutlivesVpndGoesWithItsConnection) {
    auto& s = service(line("not-the-password"));
    s.setup(line("not-the-password"));
    s.start();
    EXPECT_EQ(waitFor({VPNStatus::disconnected, VPNStatus::connected}), VPNStatus::disconnected);
    EXPECT_TRUE(test::waitFor([&] { return !guardHeld(); })) << "the guard outlives the failed attempt";
    EXPECT_FALSE(guardRecorded());

    connectTheLine();
    ASSERT_TRUE(guardHeld());
    dropTheAppSide();
    ASSERT_EQ(::kill(vpnd_->pid(), SIGKILL), 0);
    vpnd_->stop();
    // The unit's ExecStopPost: the connection is up in charon and in the records.
    EXPECT_EQ(test::IKEv2Bed::run(in("client") + VORKA_VPND_PATH + " --restore-left --state-dir " +
                                  vpnd_->stateDir() + " --resolv-conf " + resolver_ + " --resolver-socket " +
                                  writerSocket_ + " >/dev/null 2>&1; echo $?"),
              "0\n");
    EXPECT_TRUE(guardHeld()) << "the restore took out the guard of a connection that is up";
    test::IKEv2Bed::run(in("client") + "ip route del 10.232.0.1 table 220");
    memberSends(50, false);
    EXPECT_EQ(clearPackets(), 0) << "member packets reached the server in clear with vpnd away";

    vpnd_->start();
    startVpnd();
    service(std::nullopt);
    ASSERT_EQ(waitFor({VPNStatus::connected}, 30s, true), VPNStatus::connected);
    EXPECT_TRUE(guardHeld());
    service_->stop();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}), VPNStatus::disconnected);
    EXPECT_FALSE(guardHeld());
    EXPECT_FALSE(guardRecorded());
}

// Another program sets the tunnel's device down: charon's route goes with it and cannot be put
// back while the device is down. The member reads "reasserting" until the routing is whole again,
// a reauthentication meanwhile included (its new CHILD_SA cannot make the route either), and none
// of its packets leaves in clear. A connection that ends while it is broken leaves nothing of it
// to the next, which reads "connected".
TEST_F(IKEv2Guard, CharonsRoutingThatCannotBePutBackReadsReassertingUntilWholeAgain) {
    // The new IKE SA before the old one goes: the same virtual IP throughout.
    std::ofstream(bed_.dir() + "/client.conf", std::ios::app)
        << "charon-systemd {\n  make_before_break = yes\n}\n";
    const std::string uri = " --uri unix://" + bed_.value("CLIENT_VICI");
    test::IKEv2Bed::run("swanctl --reload-settings" + uri);
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    std::string device = test::IKEv2Bed::run(
        in("client") + "ip -o -4 route show table 220 | sed -n 's/.* dev \\([^ ]*\\).*/\\1/p' | head -n1");
    while (!device.empty() && device.back() == '\n')
        device.pop_back();
    ASSERT_FALSE(device.empty());
    const auto vpndStatus = [&] {
        const auto load = client_->request(netext::op::personalLoad, nlohmann::json::object());
        return static_cast<VPNStatus>(load["configuration"].value("status", -1));
    };
    const int before = clearPackets();

    test::IKEv2Bed::run(in("client") + "ip link set " + device + " down");
    EXPECT_EQ(waitFor({VPNStatus::reasserting}, 30s), VPNStatus::reasserting);
    ASSERT_TRUE(vpndLogs("cannot put back what the tunnel needs")) << test::fileText(vpndLogPath());
    memberSends(50, false);
    int status = -1;
    const std::string out = test::IKEv2Bed::run(
        "swanctl --rekey --reauth --ike vorka-" + std::to_string(::geteuid()) + uri + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // Told once the old IKE SA goes, after the new one's CHILD_SA came up.
    ASSERT_TRUE(vpndLogs("replaced by")) << test::fileText(vpndLogPath());
    EXPECT_EQ(vpndStatus(), VPNStatus::reasserting) << "connected while the tunnel's route is missing";
    memberSends(50, false);
    EXPECT_EQ(manager_->connection().status(), VPNStatus::reasserting);

    test::IKEv2Bed::run(in("client") + "ip link set " + device + " up");
    EXPECT_EQ(waitFor({VPNStatus::connected}, 30s), VPNStatus::connected);
    EXPECT_TRUE(pingThroughTheTunnel());
    memberSends(50, false);
    EXPECT_EQ(clearPackets() - before, 0) << "member packets reached the server in clear";

    test::IKEv2Bed::run(in("client") + "ip link set " + device + " down");
    EXPECT_EQ(waitFor({VPNStatus::reasserting}, 30s), VPNStatus::reasserting);
    service(std::nullopt).stop();
    EXPECT_EQ(waitFor({VPNStatus::disconnected}), VPNStatus::disconnected);
    test::IKEv2Bed::run(in("client") + "ip link set " + device + " up");
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    EXPECT_TRUE(pingThroughTheTunnel());
    EXPECT_EQ(vpndStatus(), VPNStatus::connected);
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
}

// The server hands out from another pool from now on (a server restart, another cluster node), and
// a reauthentication brings the member another virtual IP: the hold follows charon's new route at
// once, the old one goes with its address, and the member stays connected throughout, with none
// of its packets in clear.
TEST_F(IKEv2Guard, AReauthenticationBringingAnotherVirtualIPIsFollowedAtOnce) {
    std::ofstream(bed_.dir() + "/client.conf", std::ios::app)
        << "charon-systemd {\n  make_before_break = yes\n}\n";
    const std::string uri = " --uri unix://" + bed_.value("CLIENT_VICI");
    test::IKEv2Bed::run("swanctl --reload-settings" + uri);
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    const auto connectedAt = service_->connectedDate();
    const auto routes = [&] { return test::IKEv2Bed::run(in("client") + "ip -o -4 route show table 220"); };
    ASSERT_NE(routes().find("src 10.233.0."), std::string::npos) << routes();
    const int before = clearPackets();

    const std::string swanctl = bed_.dir() + "/swanctl.conf";
    const std::string server = " --uri unix://" + bed_.value("SERVER_VICI") + " --file " + swanctl;
    int status = -1;
    const std::string loaded = test::IKEv2Bed::run(
        "sed -i 's|pools = bedpool|pools = otherpool|; s|^pools {|pools { otherpool { addrs = "
        "10.234.0.0/24\\n dns = 10.232.0.1 }\\n|' " +
            swanctl + " && swanctl --load-pools" + server + " && swanctl --load-conns" + server + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << loaded;
    const std::string out = test::IKEv2Bed::run(
        "swanctl --rekey --reauth --ike vorka-" + std::to_string(::geteuid()) + uri + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(vpndLogs("replaced by")) << test::fileText(vpndLogPath());
    EXPECT_TRUE(test::waitFor([&] {
        const std::string now = routes();
        return now.find("src 10.234.0.") != std::string::npos && now.find("10.233.0.") == std::string::npos;
    })) << routes();
    EXPECT_TRUE(pingThroughTheTunnel());
    memberSends(50, false);
    EXPECT_EQ(clearPackets() - before, 0) << "member packets reached the server in clear";
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
    EXPECT_EQ(service_->connectedDate(), connectedAt);
    // The hold never missed what it could not make (which alone reads "reasserting").
    EXPECT_EQ(test::fileText(vpndLogPath()).find("cannot put back"), std::string::npos)
        << test::fileText(vpndLogPath());
}

// An administrator's connection of the same charon (to the bed's second server) puts its route in
// table 220 too. When it ends, charon takes that route out with its virtual IP: it is not the
// member's, so it is never put back and the member stays connected.
TEST_F(IKEv2Guard, AnotherConnectionsRouteEndingInCharonsTableIsNotPutBack) {
    ASSERT_NO_THROW(bed_.addSecondServer(kPassword));
    const std::string admin = bed_.dir() + "/admin";
    fs::create_directories(admin + "/x509ca");
    fs::copy_file(bed_.dir() + "/second/ca.pem", admin + "/x509ca/ca.pem");
    std::ofstream(admin + "/swanctl.conf")
        << "connections { admin { version = 2\n remote_addrs = 10.241.0.1\n vips = 0.0.0.0\n encap = yes\n"
           " local { auth = eap-mschapv2\n eap_id = "
        << kUser << " }\n remote { auth = pubkey\n id = 10.241.0.1 }\n"
        << " children { admin { remote_ts = 10.242.0.1/32 } } } }\n"
           "secrets { eap-admin { id = "
        << kUser << "\n secret = \"" << kPassword << "\" } }\n";
    const std::string uri = " --uri unix://" + bed_.value("CLIENT_VICI");
    ASSERT_NO_FATAL_FAILURE(connectTheLine());
    const int before = clearPackets();
    const auto routes = [&] { return test::IKEv2Bed::run(in("client") + "ip -o -4 route show table 220"); };
    int status = -1;
    std::string out = test::IKEv2Bed::run("swanctl --load-all --file " + admin + "/swanctl.conf" + uri +
                                              " 2>&1 && swanctl --initiate --child admin" + uri + " 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(test::waitFor([&] { return routes().find("10.242.0.1 ") != std::string::npos; })) << routes();

    out = test::IKEv2Bed::run("swanctl --terminate --ike admin" + uri + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(test::waitFor([&] { return routes().find("10.242.0.1 ") == std::string::npos; })) << routes();
    // A removal of the member's own after it: once that is back, the hold has weighed the other's.
    test::IKEv2Bed::run(in("client") + "ip route del 10.232.0.1 table 220");
    ASSERT_TRUE(vpndLogs("put back what another program removed")) << test::fileText(vpndLogPath());
    EXPECT_TRUE(test::waitFor([&] { return routes().find("10.232.0.1 ") != std::string::npos; })) << routes();
    EXPECT_EQ(routes().find("10.242.0.1 "), std::string::npos) << routes();
    EXPECT_TRUE(pingThroughTheTunnel());
    memberSends(50, false);
    EXPECT_EQ(clearPackets() - before, 0) << "member packets reached the server in clear";
    EXPECT_EQ(manager_->connection().status(), VPNStatus::connected);
    EXPECT_EQ(test::fileText(vpndLogPath()).find("cannot put back"), std::string::npos)
        << test::fileText(vpndLogPath());
}
