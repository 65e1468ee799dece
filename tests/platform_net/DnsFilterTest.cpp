#include "platform/net/DnsFilter.h"
#include "platform/net/FilteredDnsConfigurator.h"
#include "platform/net/NetworkConfigurator.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/if_tun.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorka::net {
namespace {

using namespace std::chrono_literals;

// ---- the configurator: the filter is held exactly while the tunnel's servers are in ----

struct Calls {
    std::vector<std::string> made;
    bool failApply = false, failRevert = false, failHold = false, failRelease = false;
    std::vector<std::string> named = {}; // what the resolver names once reverted
};

class FakeResolver final : public DnsConfigurator {
public:
    explicit FakeResolver(Calls& calls) : calls_(calls) {}
    void apply(const std::string& device, const DNSSettings&) override {
        calls_.made.push_back("apply " + device);
        note("a note");
        if (calls_.failApply) throw std::runtime_error("apply failed");
    }
    void revert() override {
        calls_.made.push_back("revert");
        if (calls_.failRevert) throw std::runtime_error("revert failed");
    }
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::file; }
    void adopt(const std::string& device) override { calls_.made.push_back("adopt " + device); }
    std::vector<std::string> namedServers() const override { return calls_.named; }

private:
    Calls& calls_;
};

class FakeFilter final : public DnsFilter {
public:
    explicit FakeFilter(Calls& calls) : calls_(calls) {}
    void hold(const std::string& device, std::optional<std::uint32_t> ipsecReqid,
              const std::vector<std::string>& servers) override {
        std::string call = "hold " + device;
        if (ipsecReqid) call += " reqid " + std::to_string(*ipsecReqid);
        for (const auto& server : servers)
            call += " " + server;
        calls_.made.push_back(call);
        if (calls_.failHold) throw std::runtime_error("hold failed");
    }
    void release() override {
        calls_.made.push_back("release");
        if (calls_.failRelease) throw std::runtime_error("release failed");
    }
    void releaseRefusing(const std::vector<std::string>& servers) override {
        std::string call = "release refusing";
        for (const auto& server : servers)
            call += " " + server;
        calls_.made.push_back(call);
        if (calls_.failRelease) throw std::runtime_error("release failed");
    }

private:
    Calls& calls_;
};

TEST(FilteredDnsConfigurator, HoldsTheFilterOnlyWhileTheTunnelsServersAreIn) {
    struct Case {
        const char* name;
        bool failHold, failApply, failRevert;
        std::vector<std::string> expected; // apply, then revert
    };
    const std::vector<Case> cases{
        {"both work",
         false,
         false,
         false,
         {"hold tun0 10.8.0.1", "apply tun0", "revert", "release refusing 10.8.0.1"}},
        {"the filter cannot be held: the servers never go in", true, false, false, {"hold tun0 10.8.0.1"}},
        {"the servers cannot go in: the filter goes again",
         false,
         true,
         false,
         {"hold tun0 10.8.0.1", "apply tun0", "release"}},
        {"the resolver cannot be put back: the filter goes all the same",
         false,
         false,
         true,
         {"hold tun0 10.8.0.1", "apply tun0", "revert", "release refusing 10.8.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls{{}, c.failApply, c.failRevert, c.failHold};
        FilteredDnsConfigurator dns(std::make_unique<FakeResolver>(calls),
                                    std::make_unique<FakeFilter>(calls));
        std::vector<std::string> notes;
        dns.onNotice([&](const std::string& text) { notes.push_back(text); });
        DNSSettings settings;
        settings.servers = {"10.8.0.1"};
        const bool applyFails = c.failHold || c.failApply;
        if (applyFails) {
            EXPECT_THROW(dns.apply("tun0", settings), std::runtime_error);
        } else {
            dns.apply("tun0", settings);
            EXPECT_EQ(notes, std::vector<std::string>{"a note"}) << "the resolver's notes reach the owner";
            if (c.failRevert)
                EXPECT_THROW(dns.revert(), std::runtime_error);
            else
                dns.revert();
        }
        EXPECT_EQ(calls.made, c.expected);
    }
}

TEST(FilteredDnsConfigurator, ARevertAfterACrashReleasesWhatTheEarlierRunHeld) {
    Calls calls;
    FilteredDnsConfigurator dns(std::make_unique<FakeResolver>(calls), std::make_unique<FakeFilter>(calls));
    dns.adopt("tun0");
    dns.revert();
    EXPECT_EQ(calls.made, (std::vector<std::string>{"adopt tun0", "revert", "release refusing"}));
    // Its record names the servers it held: refused as at the end of its tunnel, but one the
    // restored resolver names again (the member's router, which the office's tunnel named too).
    calls.made.clear();
    calls.named = {"192.168.1.1"};
    dns.adopt("tun0");
    dns.adoptServers({"10.8.0.1", "::ffff:192.168.1.1"});
    dns.revert();
    EXPECT_EQ(calls.made, (std::vector<std::string>{"adopt tun0", "revert", "release refusing 10.8.0.1"}));
}

// A revert done is done: a second (the destructor's) leaves the first one's refusal as it is.
TEST(FilteredDnsConfigurator, ATunnelsSettingsAreRevertedOnce) {
    Calls calls;
    {
        LinuxNetworkConfigurator network(std::make_unique<FilteredDnsConfigurator>(
            std::make_unique<FakeResolver>(calls), std::make_unique<FakeFilter>(calls)));
        TunnelNetworkSettings settings;
        settings.interfaceName = "tun0";
        settings.dns = DNSSettings{{"10.8.0.1"}, {}, std::nullopt};
        network.apply(settings);
        network.revert();
        network.revert();
    }
    EXPECT_EQ(calls.made, (std::vector<std::string>{"revert", "hold tun0 10.8.0.1", "apply tun0", "revert",
                                                    "release refusing 10.8.0.1"}));
}

// A tunnel's end refuses its servers a while by every way, and the next tunnel holds its own
// servers alone: never the last one's beside them, nor any refused.
TEST(FilteredDnsConfigurator, TheNextTunnelHoldsOnlyItsOwnServers) {
    Calls calls;
    FilteredDnsConfigurator dns(std::make_unique<FakeResolver>(calls), std::make_unique<FakeFilter>(calls));
    DNSSettings settings;
    settings.servers = {"10.8.0.1"};
    dns.apply("tun0", settings);
    dns.revert();
    settings.servers = {"10.8.0.2"};
    dns.apply("tun1", settings);
    dns.revert();
    dns.apply("tun1", settings);
    EXPECT_EQ(calls.made, (std::vector<std::string>{"hold tun0 10.8.0.1", "apply tun0", "revert",
                                                    "release refusing 10.8.0.1", "hold tun1 10.8.0.2",
                                                    "apply tun1", "revert", "release refusing 10.8.0.2",
                                                    "hold tun1 10.8.0.2", "apply tun1"}));
    // Nor those of an apply whose servers could not go in.
    dns.revert();
    calls.made.clear();
    calls.failApply = true;
    settings.servers = {"10.8.0.3"};
    EXPECT_THROW(dns.apply("tun2", settings), std::runtime_error);
    calls.failApply = false;
    settings.servers = {"10.8.0.4"};
    dns.apply("tun2", settings);
    EXPECT_EQ(calls.made, (std::vector<std::string>{"hold tun2 10.8.0.3", "apply tun2", "release",
                                                    "hold tun2 10.8.0.4", "apply tun2"}));
}

TEST(NftablesDnsFilter, TakesAddressesOnlyAndWritesThemItself) {
    for (const char* bad : {"10.0.0.1 accept", "10.0.0.1\n", "example.org", "", "10.0.0.1/8"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(NftablesDnsFilter::holdBatch("tun0", true, std::nullopt, {bad}), std::invalid_argument);
    }
    EXPECT_THROW(NftablesDnsFilter::holdBatch("tun0", true, std::nullopt,
                                              {std::string("10.0.0.1\0;flush ruleset", 23)}),
                 std::invalid_argument);
    EXPECT_THROW(NftablesDnsFilter::holdBatch("tun0\" accept", true, std::nullopt, {"10.0.0.1"}),
                 std::invalid_argument);
}

// Applied again (a reconnect, a rekey), the tunnel's settings never leave a moment without the
// filter nor its servers: the next hold and the resolver's next servers replace the last ones,
// never reverted between; settings without DNS servers release it. Settings refused keep it until
// the tunnel's revert: lookups never leave beside it before the member hears it end.
TEST(FilteredDnsConfigurator, StaysHeldWhileTheTunnelsSettingsAreAppliedAgain) {
    Calls calls;
    LinuxNetworkConfigurator network(std::make_unique<FilteredDnsConfigurator>(
        std::make_unique<FakeResolver>(calls), std::make_unique<FakeFilter>(calls)));
    TunnelNetworkSettings settings;
    settings.interfaceName = "tun0";
    settings.dns = DNSSettings{};
    settings.dns->servers = {"10.8.0.1"};
    network.apply(settings);
    settings.dns->servers = {"10.8.0.2"};
    network.apply(settings);
    // Other servers: the earlier one is let through beside the new until the resolver names the
    // new one, so that a lookup that read the earlier one meanwhile is not refused.
    EXPECT_EQ(calls.made,
              (std::vector<std::string>{"revert", "hold tun0 10.8.0.1", "apply tun0",
                                        "hold tun0 10.8.0.1 10.8.0.2", "apply tun0", "hold tun0 10.8.0.2"}));
    calls.made.clear();
    settings.dns->servers = {"10.8.0.2", "10.8.0.3"};
    network.apply(settings);
    settings.dns->servers = {"10.8.0.3"};
    network.apply(settings);
    EXPECT_EQ(calls.made,
              (std::vector<std::string>{"hold tun0 10.8.0.2 10.8.0.3", "apply tun0",
                                        "hold tun0 10.8.0.2 10.8.0.3", "apply tun0", "hold tun0 10.8.0.3"}))
        << "a server added needs no second hold; one dropped goes after the resolver";
    struct Case {
        const char* name;
        std::function<void(TunnelNetworkSettings&)> change;
        bool refused = false;
    };
    for (const Case& c : std::vector<Case>{
             {"no servers", [](TunnelNetworkSettings& s) { s.dns.reset(); }},
             {"settings refused", [](TunnelNetworkSettings& s) { s.mtu = 1; }, true},
             {"no usable server", [](TunnelNetworkSettings& s) { s.dns->servers = {"127.0.0.1"}; }, true},
         }) {
        SCOPED_TRACE(c.name);
        settings.dns = DNSSettings{};
        settings.dns->servers = {"10.8.0.1"};
        settings.mtu.reset();
        network.apply(settings);
        calls.made.clear();
        c.change(settings);
        try {
            network.apply(settings);
            EXPECT_FALSE(c.refused) << "applied";
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.refused);
        }
        if (c.refused) {
            EXPECT_TRUE(calls.made.empty()) << "taken out before the tunnel ended";
            network.revert();
        }
        ASSERT_FALSE(calls.made.empty());
        EXPECT_EQ(calls.made.back(), "release refusing 10.8.0.1");
        EXPECT_EQ(std::count(calls.made.begin(), calls.made.end(), std::string("hold tun0 10.8.0.1")), 0);
    }
}

// A connect whose filter cannot be held fails with the hold's own reason, though nftables refuses
// the release that follows as well; the release's is only told.
TEST(FilteredDnsConfigurator, AFailedHoldIsReportedInItsOwnWords) {
    Calls calls;
    calls.failHold = calls.failRelease = true;
    LinuxNetworkConfigurator network(std::make_unique<FilteredDnsConfigurator>(
        std::make_unique<FakeResolver>(calls), std::make_unique<FakeFilter>(calls)));
    std::vector<std::string> notes;
    network.onNotice([&](const std::string& text) { notes.push_back(text); });
    TunnelNetworkSettings settings;
    settings.interfaceName = "tun0";
    settings.dns = DNSSettings{};
    settings.dns->servers = {"10.8.0.1"};
    try {
        network.apply(settings);
        ADD_FAILURE() << "applied without its filter";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "hold failed");
    }
    EXPECT_EQ(notes, std::vector<std::string>{"cannot take the tunnel's settings out again: release failed"});
}

// Taken over from an earlier process (its record): the same servers and filter hold again with
// nothing taken out first, the link's own settings from before stay the recorded ones, and a leave
// lets go of it all untouched, record included.
TEST(FilteredDnsConfigurator, ATakeOverHoldsWhatWasLeftInPlaceAndALeaveKeepsIt) {
    struct Resolver final : DnsConfigurator {
        explicit Resolver(Calls& calls) : calls(calls) {}
        void apply(const std::string& device, const DNSSettings&) override {
            calls.made.push_back("apply " + device);
        }
        void revert() override { calls.made.push_back("revert"); }
        AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::resolved; }
        void adopt(const std::string& device) override { calls.made.push_back("adopt " + device); }
        // The link's settings now are the tunnel's own.
        std::optional<LinkDns> linkBefore(const std::string&) override {
            return LinkDns{{"10.8.0.1"}, {}, true};
        }
        void adoptLinkBefore(const LinkDns& before) override {
            calls.made.push_back("adopt before " + before.servers.at(0));
        }
        Calls& calls;
    };
    struct Record final : NetworkRecord {
        explicit Record(std::vector<AppliedNetwork>& saved, bool& removed) : saved(saved), removed(removed) {}
        void save(const AppliedNetwork& applied) override { saved.push_back(applied); }
        void remove() override { removed = true; }
        std::vector<AppliedNetwork>& saved;
        bool& removed;
    };
    Calls calls;
    std::vector<AppliedNetwork> saved;
    bool removed = false;
    AppliedNetwork left;
    left.dns =
        AppliedNetwork::Dns{AppliedNetwork::Dns::Via::resolved, "lo", LinkDns{{"192.168.1.1"}, {}, true}};
    TunnelNetworkSettings settings;
    settings.interfaceName = "lo";
    settings.dns = DNSSettings{};
    settings.dns->servers = {"10.8.0.1"};
    {
        LinuxNetworkConfigurator network(
            std::make_unique<FilteredDnsConfigurator>(std::make_unique<Resolver>(calls),
                                                      std::make_unique<FakeFilter>(calls)),
            std::make_unique<Record>(saved, removed));
        network.adopt(left);
        network.applyInPlace(settings);
        EXPECT_EQ(calls.made, (std::vector<std::string>{"adopt lo", "adopt before 192.168.1.1",
                                                        "hold lo 10.8.0.1", "apply lo"}));
        ASSERT_FALSE(saved.empty());
        AppliedNetwork carried = left;
        carried.dns->servers = std::vector<std::string>{"10.8.0.1"};
        EXPECT_EQ(saved.back(), carried) << "the link's own settings from before are the ones kept";
        calls.made.clear();
        network.leave();
    }
    EXPECT_TRUE(calls.made.empty()) << "nothing of it was taken out";
    EXPECT_FALSE(removed);
}

// ---- the real filter in a network namespace of the test's own ----

// A file descriptor closed with its owner.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool ip(const std::vector<std::string>& arguments) {
    return test::ipOk(arguments);
}

sockaddr_storage socketAddress(const std::string& text, int port, socklen_t& length) {
    sockaddr_storage out{};
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
        inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
        return out;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) != 1) throw std::invalid_argument(text);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
    return out;
}

Fd bound(const std::string& address, int port, int type) {
    socklen_t length = 0;
    const auto where = socketAddress(address, port, length);
    Fd fd(::socket(where.ss_family, type | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(fd.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 ||
        (type == SOCK_STREAM && ::listen(fd.fd, 16) != 0))
        throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port));
    return fd;
}

// The uplink's DNS server: the far end of the test's link, in a network namespace of its own (a
// thread's), answering UDP on ports 53 and 123 and taking TCP connections on 53 and 853. It also
// serves sockets handed to it, so that this machine has a stub resolver on 127.0.0.1.
class FarServer {
public:
    explicit FarServer(std::vector<Fd> local) : local_(std::move(local)) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return tid_ != 0; });
        moved_ = ip({"link", "set", "eth-peer", "netns", std::to_string(tid_)});
        state_ = moved_ ? State::moved : State::failed;
        changed_.notify_all();
        changed_.wait(lock, [&] { return state_ == State::serving || state_ == State::failed; });
    }
    bool serving() const { return state_ == State::serving; }

private:
    enum class State { starting, moved, serving, failed };

    void run(std::stop_token stop) {
        const bool own = ::unshare(CLONE_NEWNET) == 0;
        std::vector<Fd> sockets;
        {
            std::unique_lock lock(mutex_);
            tid_ = own ? ::gettid() : -1;
            changed_.notify_all();
            changed_.wait(lock, [&] { return state_ != State::starting; });
            if (state_ == State::failed || !own) {
                state_ = State::failed;
                changed_.notify_all();
                return;
            }
            const bool up = ip({"link", "set", "lo", "up"}) &&
                            ip({"addr", "add", "192.0.2.53/24", "dev", "eth-peer"}) &&
                            ip({"-6", "addr", "add", "2001:db8::53/64", "dev", "eth-peer", "nodad"}) &&
                            ip({"link", "set", "eth-peer", "up"});
            try {
                if (!up) throw std::runtime_error("cannot set up the far end");
                sockets.push_back(bound("192.0.2.53", 53, SOCK_DGRAM));
                sockets.push_back(bound("192.0.2.53", 123, SOCK_DGRAM));
                sockets.push_back(bound("2001:db8::53", 53, SOCK_DGRAM));
                sockets.push_back(bound("192.0.2.53", 53, SOCK_STREAM));
                sockets.push_back(bound("192.0.2.53", 853, SOCK_STREAM));
                state_ = State::serving;
            } catch (const std::exception&) {
                state_ = State::failed;
            }
            changed_.notify_all();
        }
        for (auto& fd : local_)
            sockets.push_back(std::move(fd));
        while (state_ == State::serving && !stop.stop_requested()) {
            std::vector<pollfd> polled;
            for (const auto& fd : sockets)
                polled.push_back({fd.fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 100) <= 0) continue;
            for (const auto& p : polled) {
                if (!(p.revents & POLLIN)) continue;
                int type = 0;
                socklen_t size = sizeof type;
                ::getsockopt(p.fd, SOL_SOCKET, SO_TYPE, &type, &size);
                if (type == SOCK_STREAM) {
                    Fd accepted(::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC));
                    continue;
                }
                char buffer[512];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                const ssize_t n =
                    ::recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0)
                    ::sendto(p.fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                             length);
            }
        }
    }

    std::vector<Fd> local_;
    std::mutex mutex_;
    std::condition_variable changed_;
    pid_t tid_ = 0;
    bool moved_ = false;
    std::atomic<State> state_ = State::starting;
    std::jthread thread_;
};

enum class Outcome { answered, refused, throughTheTunnel, nothing };

std::string name(Outcome outcome) {
    switch (outcome) {
    case Outcome::answered:
        return "answered";
    case Outcome::refused:
        return "refused";
    case Outcome::throughTheTunnel:
        return "through the tunnel";
    case Outcome::nothing:
        return "nothing";
    }
    return {};
}

struct Probe {
    int type; // SOCK_DGRAM or SOCK_STREAM
    std::string address;
    int port;
    Outcome expected;
};

std::string describe(const Probe& probe) {
    return std::string(probe.type == SOCK_DGRAM ? "udp " : "tcp ") + probe.address + " port " +
           std::to_string(probe.port);
}

class DnsFilterNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
        if (::access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nftables is not installed (scripts/deps)";
        ASSERT_TRUE(ip({"-6", "addr", "add", "2001:db8::10/64", "dev", "eth-test", "nodad"}));
        // The tunnel: a TUN device whose packets the test reads.
        tun_ = Fd(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(tun_.fd, 0);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strcpy(request.ifr_name, "tun-test");
        ASSERT_EQ(::ioctl(tun_.fd, TUNSETIFF, &request), 0);
        ASSERT_TRUE(ip({"addr", "add", "10.99.0.2/24", "dev", "tun-test"}));
        ASSERT_TRUE(ip({"-6", "addr", "add", "fd99::2/64", "dev", "tun-test", "nodad"}));
        ASSERT_TRUE(ip({"link", "set", "tun-test", "up"}));
        std::vector<Fd> local;
        local.push_back(bound("127.0.0.1", 53, SOCK_DGRAM));
        server_ = std::make_unique<FarServer>(std::move(local));
        ASSERT_TRUE(server_->serving());
    }

    void TearDown() override {
        try {
            if (!IsSkipped()) filter_.release();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // What becomes of one connection or datagram: an answer, a refusal (an error on the socket),
    // the packet on the tunnel's device, or nothing within a generous bound.
    Outcome probe(const Probe& p) {
        socklen_t length = 0;
        const auto where = socketAddress(p.address, p.port, length);
        Fd fd(::socket(where.ss_family, p.type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 && errno != EINPROGRESS)
            return Outcome::refused;
        if (p.type == SOCK_DGRAM && ::send(fd.fd, "query", 5, 0) < 0) return Outcome::refused;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd polled[2] = {{fd.fd, static_cast<short>(p.type == SOCK_DGRAM ? POLLIN : POLLOUT), 0},
                                {tun_.fd, POLLIN, 0}};
            if (::poll(polled, 2, 100) <= 0) continue;
            if (polled[1].revents & POLLIN) {
                unsigned char packet[2048];
                const ssize_t n = ::read(tun_.fd, packet, sizeof packet);
                if (n > 0 && leftFor(packet, static_cast<size_t>(n), where)) return Outcome::throughTheTunnel;
            }
            if (polled[0].revents == 0) continue;
            if (p.type == SOCK_DGRAM) {
                char answer[64];
                return ::recv(fd.fd, answer, sizeof answer, 0) >= 0 ? Outcome::answered : Outcome::refused;
            }
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            return error == 0 ? Outcome::answered : Outcome::refused;
        }
        return Outcome::nothing;
    }

    // An IPv4 or IPv6 packet (no extension headers) to `where`, by UDP or TCP.
    static bool leftFor(const unsigned char* packet, size_t size, const sockaddr_storage& where) {
        if (where.ss_family == AF_INET) {
            const auto& to = reinterpret_cast<const sockaddr_in&>(where);
            if (size < 24 || packet[0] >> 4 != 4) return false;
            const size_t header = (packet[0] & 0x0f) * 4u;
            return (packet[9] == IPPROTO_UDP || packet[9] == IPPROTO_TCP) && size >= header + 4 &&
                   std::memcmp(packet + 16, &to.sin_addr, 4) == 0 &&
                   std::memcmp(packet + header + 2, &to.sin_port, 2) == 0;
        }
        const auto& to = reinterpret_cast<const sockaddr_in6&>(where);
        if (size < 44 || packet[0] >> 4 != 6) return false;
        return (packet[6] == IPPROTO_UDP || packet[6] == IPPROTO_TCP) &&
               std::memcmp(packet + 24, &to.sin6_addr, 16) == 0 &&
               std::memcmp(packet + 42, &to.sin6_port, 2) == 0;
    }

    void expectOutcomes(const std::vector<Probe>& probes) {
        for (const auto& p : probes)
            EXPECT_EQ(name(probe(p)), name(p.expected)) << describe(p);
    }

    // The table as the nft program reads it back from the kernel; empty when there is none.
    static std::string listed(const char* table = NftablesDnsFilter::kTable) {
        const auto result = ProcessCommandRunner().run({"/usr/sbin/nft", "list", "table", "inet", table});
        return result.ok() ? result.output : std::string();
    }

    Fd tun_;
    std::unique_ptr<FarServer> server_;
    NftablesDnsFilter filter_;
};

constexpr const char* kOutputChain = R"(table inet vorka_dns {
	chain output {
		type filter hook output priority filter; policy accept;
		oif "lo" accept
		meta l4proto { tcp, udp } th dport { 53, 853 } jump dns
	}

	chain dns {
)";
constexpr const char* kRefusals = R"(		meta l4proto tcp reject with tcp reset
		reject
	}
}
)";

TEST_F(DnsFilterNetwork, TheKernelHoldsTheRulesAsMeantAndEachHoldReplacesTheLast) {
    struct Case {
        const char* device;
        std::optional<std::uint32_t> reqid;
        std::vector<std::string> servers;
        std::string ways;
    };
    const std::vector<Case> cases{
        // Written again from the parsed address: no leading zeros, :: where it fits, a mapped one as IPv4.
        {"tun-test",
         std::nullopt,
         {"10.99.0.1", "FD99:0:0::1", "::ffff:10.99.0.3", "10.99.0.1"},
         "\t\toifname \"tun-test\" ip daddr { 10.99.0.1, 10.99.0.3 } accept\n"
         "\t\toifname \"tun-test\" ip6 daddr fd99::1 accept\n"},
        // Kernel ESP: into this tunnel's SA only.
        {"eth-test",
         4294967295u,
         {"10.99.0.1", "fd99::1"},
         "\t\tipsec out reqid 4294967295 ip daddr 10.99.0.1 accept\n"
         "\t\tipsec out reqid 4294967295 ip6 daddr fd99::1 accept\n"},
        // A device of its own is the way, whatever SA charon names.
        {"tun-test", 7, {"10.99.0.1"}, "\t\toifname \"tun-test\" ip daddr 10.99.0.1 accept\n"},
        // Kernel ESP with no SA known (an older vpnd's record): into an IPsec SA, or over any TUN device.
        {"eth-test",
         std::nullopt,
         {"10.99.0.1"},
         "\t\trt ipsec exists ip daddr 10.99.0.1 accept\n"
         "\t\tmeta oiftype 65534 ip daddr 10.99.0.1 accept\n"},
        {"tun-test", std::nullopt, {"fd99::1"}, "\t\toifname \"tun-test\" ip6 daddr fd99::1 accept\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        filter_.hold(c.device, c.reqid, c.servers);
        EXPECT_EQ(listed(), kOutputChain + c.ways + kRefusals);
    }
    // A refused hold keeps what was held.
    EXPECT_THROW(filter_.hold("tun-test", std::nullopt, {"10.99.0.1", "not an address"}), std::runtime_error);
    EXPECT_EQ(listed(), kOutputChain + cases.back().ways + kRefusals);
    filter_.release();
    EXPECT_EQ(listed(), "");
    filter_.release();
}

// The SA a tunnel's settings name reaches the kernel's filter through the configurators, at an
// apply and at a takeover in place alike.
TEST_F(DnsFilterNetwork, TheSettingsIpsecSaIsTheWayTheFilterIsHeldTo) {
    Calls calls;
    RtnetlinkRoutingTable table;
    LinuxNetworkConfigurator configurator(
        table, std::make_unique<FilteredDnsConfigurator>(std::make_unique<FakeResolver>(calls),
                                                         std::make_unique<NftablesDnsFilter>()));
    TunnelNetworkSettings settings;
    settings.interfaceName = "eth-test";
    settings.dns = DNSSettings{{"10.99.0.1"}, {}, std::vector<std::string>{""}};
    settings.ipsecReqid = 7;
    const std::string bySa = "\t\tipsec out reqid 7 ip daddr 10.99.0.1 accept\n";
    configurator.apply(settings);
    EXPECT_EQ(listed(), kOutputChain + bySa + kRefusals);
    configurator.applyInPlace(settings);
    EXPECT_EQ(listed(), kOutputChain + bySa + kRefusals);
    settings.ipsecReqid.reset();
    configurator.apply(settings);
    EXPECT_EQ(listed(), kOutputChain +
                            std::string("\t\trt ipsec exists ip daddr 10.99.0.1 accept\n"
                                        "\t\tmeta oiftype 65534 ip daddr 10.99.0.1 accept\n") +
                            kRefusals);
    configurator.revert();
    EXPECT_EQ(listed(), "");
    const std::string refusing = listed(NftablesDnsFilter::kEndedTable);
    EXPECT_NE(refusing.find("elements = { 10.99.0.1 expires"), std::string::npos) << refusing;
    EXPECT_EQ(refusing.find("accept\n\t\tip daddr"), std::string::npos) << "let through: " << refusing;
    configurator.apply(settings);
    EXPECT_EQ(listed(NftablesDnsFilter::kEndedTable), "") << "the next hold replaces it";
}

// What `nft monitor` prints of this namespace's ruleset: each change, and after each transaction
// its new generation.
class RulesetMonitor {
public:
    RulesetMonitor() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execl("/usr/sbin/nft", "nft", "monitor", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        read_ = Fd(out[0]);
    }
    ~RulesetMonitor() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // Makes a change of its own with the nft program until the monitor prints it: from then on it
    // sees every change. False when it never does.
    bool ready() {
        for (int i = 0; i < 100; ++i) {
            const std::string table = "vorka_ready_" + std::to_string(i);
            ProcessCommandRunner().run({"/usr/sbin/nft", "add", "table", "inet", table});
            if (waitFor("add table inet " + table, 100ms)) {
                text_.clear();
                return true;
            }
        }
        return false;
    }
    // Reads what it prints until `line` is among it or `bound` passes.
    bool waitFor(const std::string& line, std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (text_.find(line + "\n") == std::string::npos) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{read_.fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(read_.fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            text_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& text() const { return text_; }

private:
    pid_t pid_ = -1;
    Fd read_;
    std::string text_;
};

// Each hold replaces the last in one transaction, so that no lookup ever finds the machine without
// the filter between two holds: after every transaction the table is there until it is released.
TEST_F(DnsFilterNetwork, EachHoldReplacesTheLastInOneTransaction) {
    RulesetMonitor monitor;
    ASSERT_TRUE(monitor.ready()) << "nft monitor shows no change: " << monitor.text();
    filter_.hold("tun-test", std::nullopt, {"10.99.0.1"});
    filter_.hold("tun-test", std::nullopt, {"10.99.0.2", "fd99::1"});
    filter_.hold("eth-test", 7, {"10.99.0.1"});
    filter_.release();
    ProcessCommandRunner().run({"/usr/sbin/nft", "add", "table", "inet", "vorka_done"});
    ASSERT_TRUE(monitor.waitFor("add table inet vorka_done")) << monitor.text();
    // Whether the table is there after each transaction from the first hold up to the test's own.
    const std::string table = std::string(" table inet ") + NftablesDnsFilter::kTable;
    std::vector<bool> held;
    bool there = false, seen = false;
    std::istringstream lines(monitor.text());
    for (std::string line; std::getline(lines, line) && line != "add table inet vorka_done";) {
        if (line == "add" + table) there = seen = true;
        if (line == "delete" + table) there = false;
        if (seen && line.starts_with("# new generation")) held.push_back(there);
    }
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, false})) << monitor.text();
}

TEST_F(DnsFilterNetwork, LookupsLeaveOnlyToTheTunnelsServersThroughTheTunnel) {
    const std::vector<Probe> free{{SOCK_DGRAM, "192.0.2.53", 53, Outcome::answered},
                                  {SOCK_STREAM, "192.0.2.53", 853, Outcome::answered},
                                  {SOCK_DGRAM, "2001:db8::53", 53, Outcome::answered}};
    struct Case {
        const char* name;
        const char* device;
        std::vector<std::string> servers;
        std::vector<Probe> probes;
        std::optional<std::uint32_t> reqid = std::nullopt;
    };
    const std::vector<Case> cases{
        {"a tunnel with its device",
         "tun-test",
         {"10.99.0.1", "fd99::1"},
         {{SOCK_DGRAM, "10.99.0.1", 53, Outcome::throughTheTunnel},
          {SOCK_STREAM, "10.99.0.1", 853, Outcome::throughTheTunnel},
          {SOCK_DGRAM, "fd99::1", 53, Outcome::throughTheTunnel},
          {SOCK_DGRAM, "192.0.2.53", 53, Outcome::refused},
          {SOCK_STREAM, "192.0.2.53", 53, Outcome::refused},
          {SOCK_STREAM, "192.0.2.53", 853, Outcome::refused},
          {SOCK_DGRAM, "2001:db8::53", 53, Outcome::refused},
          // Not DNS, and a stub resolver on this machine.
          {SOCK_DGRAM, "192.0.2.53", 123, Outcome::answered},
          {SOCK_DGRAM, "127.0.0.1", 53, Outcome::answered}}},
        {"the tunnel's server reached outside the tunnel",
         "tun-test",
         {"192.0.2.53"},
         {{SOCK_DGRAM, "192.0.2.53", 53, Outcome::refused}}},
        {"a tunnel without a device of its own",
         "eth-test",
         {"10.99.0.1", "192.0.2.53"},
         {{SOCK_DGRAM, "10.99.0.1", 53, Outcome::throughTheTunnel},
          {SOCK_DGRAM, "192.0.2.53", 53, Outcome::refused}}},
        // Its SA known, nothing else leads into it: not another tunnel's device, not the uplink.
        {"a tunnel without a device of its own, its IPsec SA named",
         "eth-test",
         {"10.99.0.1", "192.0.2.53"},
         {{SOCK_DGRAM, "10.99.0.1", 53, Outcome::refused},
          {SOCK_STREAM, "10.99.0.1", 853, Outcome::refused},
          {SOCK_DGRAM, "192.0.2.53", 53, Outcome::refused}},
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcomes(free);
        filter_.hold(c.device, c.reqid, c.servers);
        expectOutcomes(c.probes);
        filter_.release();
    }
    expectOutcomes(free);
}

// A tunnel's end: its servers stay refused by every way for a resolver time-out (a lookup in flight
// retries them by the uplink), the rest is free at once, a new tunnel to the same server is let
// through at once, and once the time-out has passed the servers are free too.
TEST_F(DnsFilterNetwork, ATunnelsServersStayRefusedForAResolverTimeOutAfterItsEnd) {
    filter_.hold("tun-test", std::nullopt, {"192.0.2.53", "10.99.0.1", "fd99::1"});
    filter_.releaseRefusing({"192.0.2.53", "10.99.0.1", "fd99::1"});
    expectOutcomes({{SOCK_DGRAM, "192.0.2.53", 53, Outcome::refused},
                    {SOCK_STREAM, "192.0.2.53", 853, Outcome::refused},
                    {SOCK_DGRAM, "10.99.0.1", 53, Outcome::refused},
                    {SOCK_DGRAM, "fd99::1", 53, Outcome::refused},
                    {SOCK_DGRAM, "2001:db8::53", 53, Outcome::answered},
                    {SOCK_DGRAM, "192.0.2.53", 123, Outcome::answered},
                    {SOCK_DGRAM, "127.0.0.1", 53, Outcome::answered}});
    filter_.hold("tun-test", std::nullopt, {"10.99.0.1"});
    expectOutcomes({{SOCK_DGRAM, "10.99.0.1", 53, Outcome::throughTheTunnel}});

    NftablesDnsFilter brief(std::chrono::seconds(1));
    brief.releaseRefusing({"192.0.2.53"});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Outcome outcome = Outcome::refused;
    while (outcome != Outcome::answered && std::chrono::steady_clock::now() < deadline)
        outcome = probe({SOCK_DGRAM, "192.0.2.53", 53, Outcome::answered});
    EXPECT_EQ(name(outcome), name(Outcome::answered)) << "still refused after the time-out";
}

} // namespace
} // namespace vorka::net
