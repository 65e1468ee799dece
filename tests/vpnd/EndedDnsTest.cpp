// An ended tunnel's DNS servers stay refused for one resolver time-out, whichever owner ends it:
// vpnd at the member's disconnect, vpnd's stop followed by the unit's --restore-left, a killed
// vpnd's --restore-left or the next vpnd's start, and IKEv2's DNS at its revert. Lookups go to a
// real server beyond the uplink, from the namespace vpnd runs in.
#include "VpndTestBed.h"

#include "platform/log/Log.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"
#include "tests/support/TempFolder.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/ikev2/PersonalDns.h"
#include "vpnd/ikev2/PersonalStore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <stop_token>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorka::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return condition();
}

// A descriptor closed with its owner.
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

// The calling thread in the named network namespace until this goes.
class InNamespace {
public:
    explicit InNamespace(const std::string& name)
        : back_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const Fd target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        entered_ = target.fd >= 0 && ::setns(target.fd, CLONE_NEWNET) == 0;
    }
    ~InNamespace() {
        if (entered_) ::setns(back_.fd, CLONE_NEWNET);
    }
    bool entered() const { return entered_; }

private:
    Fd back_;
    bool entered_ = false;
};

sockaddr_storage socketAddress(const std::string& text, socklen_t& length) {
    sockaddr_storage out{};
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
        inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(53);
        length = sizeof *v4;
        return out;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(53);
    length = sizeof *v6;
    return out;
}

// The uplink's far end, in a namespace of its own: it answers every query on port 53 of its
// addresses, as a resolver beyond the uplink does.
class FarServer {
public:
    explicit FarServer(const std::string& ns) {
        std::promise<bool> serving;
        auto ready = serving.get_future();
        thread_ = std::jthread([ns, &serving](std::stop_token stop) {
            const InNamespace inside(ns);
            std::vector<Fd> sockets;
            for (const char* address : {"192.0.2.53", "2001:db8::53"}) {
                socklen_t length = 0;
                const auto where = socketAddress(address, length);
                Fd fd(::socket(where.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
                if (inside.entered() && ::bind(fd.fd, reinterpret_cast<const sockaddr*>(&where), length) == 0)
                    sockets.push_back(std::move(fd));
            }
            serving.set_value(sockets.size() == 2);
            while (!stop.stop_requested()) {
                pollfd polled[2] = {{sockets.size() > 0 ? sockets[0].fd : -1, POLLIN, 0},
                                    {sockets.size() > 1 ? sockets[1].fd : -1, POLLIN, 0}};
                if (::poll(polled, 2, 100) <= 0) continue;
                for (const auto& p : polled) {
                    if (!(p.revents & POLLIN)) continue;
                    char query[512];
                    sockaddr_storage from{};
                    socklen_t size = sizeof from;
                    const ssize_t n =
                        ::recvfrom(p.fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
                    if (n < 12) continue;
                    query[2] = static_cast<char>(query[2] | 0x80); // an answer, for the same question
                    ::sendto(p.fd, query, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                             size);
                }
            }
        });
        serving_ = ready.get();
    }
    bool serving() const { return serving_; }

private:
    bool serving_ = false;
    std::jthread thread_;
};

enum class Lookup { answered, refused, unanswered };

const char* nameOf(Lookup lookup) {
    return lookup == Lookup::answered ? "answered" : lookup == Lookup::refused ? "refused" : "unanswered";
}

// One query to `server` port 53 from the namespace `ns`: answered, refused at once (the port
// unreachable the filter sends back), or nothing within a second.
Lookup lookUp(const std::string& ns, const std::string& server) {
    socklen_t length = 0;
    const auto where = socketAddress(server, length);
    Fd fd;
    {
        const InNamespace inside(ns);
        if (!inside.entered()) return Lookup::unanswered;
        fd = Fd(::socket(where.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    }
    // A query for "host.test", type A.
    static constexpr unsigned char kQuery[] = {0x12, 0x34, 0x01, 0x00, 0,   1,   0,   0,   0, 0, 0, 0, 4, 'h',
                                               'o',  's',  't',  4,    't', 'e', 's', 't', 0, 0, 1, 0, 1};
    // The filter's refusal of a query this machine sends fails the send itself (EPERM), and the
    // port unreachable it sends back fails the next receive.
    if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) return Lookup::unanswered;
    if (::send(fd.fd, kQuery, sizeof kQuery, 0) < 0)
        return errno == EPERM || errno == ECONNREFUSED ? Lookup::refused : Lookup::unanswered;
    pollfd p{fd.fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return Lookup::unanswered;
    unsigned char answer[512];
    const ssize_t n = ::recv(fd.fd, answer, sizeof answer, 0);
    if (n < 0) return errno == ECONNREFUSED ? Lookup::refused : Lookup::unanswered;
    return n >= 12 && answer[0] == 0x12 && answer[1] == 0x34 && (answer[2] & 0x80) ? Lookup::answered
                                                                                   : Lookup::unanswered;
}

// The way a tunnel ends, and where its DNS servers go back to.
enum class End { disconnect, stopAndRestoreLeft, killAndRestoreLeft, killAndStart, removal };

struct Row {
    const char* name;
    End end;
    std::vector<std::string> servers;     // the tunnel's
    std::string before;                   // the resolver's own server, back after the end
    bool refused = true;                  // the ended servers are refused a while
    std::vector<std::string> others = {}; // answered throughout after the end
};

class EndedDnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (network namespaces, nftables)";
        if (::access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nftables is not installed (scripts/deps)";
        for (const std::string& step :
             {"ip netns add " + ns, "ip netns add " + far,
              "ip -n " + ns + " link add eth-up type veth peer name eth-far netns " + far,
              "ip -n " + ns + " link set lo up", "ip -n " + far + " link set lo up",
              "ip -n " + ns + " addr add 192.0.2.10/24 dev eth-up",
              "ip -n " + ns + " -6 addr add 2001:db8::10/64 dev eth-up nodad",
              "ip -n " + far + " addr add 192.0.2.53/24 dev eth-far",
              "ip -n " + far + " -6 addr add 2001:db8::53/64 dev eth-far nodad",
              "ip -n " + ns + " link set eth-up up", "ip -n " + far + " link set eth-far up",
              "ip -n " + ns + " route add default via 192.0.2.1"})
            ASSERT_EQ(shell(step), 0) << step;
        server_ = std::make_unique<FarServer>(far);
        ASSERT_TRUE(server_->serving());
        // Both families' neighbours found (the link-local addresses out of their DAD).
        for (const char* address : {"192.0.2.53", "2001:db8::53"})
            ASSERT_TRUE(waitFor([&] { return lookUp(ns, address) == Lookup::answered; })) << address;
        // The tunnel's device, held open by the test as openvpn would hold it.
        const InNamespace inside(ns);
        ASSERT_TRUE(inside.entered());
        tun_ = Fd(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(tun_.fd, 0);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strcpy(request.ifr_name, "tun-end");
        ASSERT_EQ(::ioctl(tun_.fd, TUNSETIFF, &request), 0);
    }
    void TearDown() override {
        server_.reset();
        tun_ = Fd();
        shell("ip netns delete " + ns);
        shell("ip netns delete " + far);
    }

    std::map<std::string, std::string> options() const {
        return {{"--settings-record", ""},
                {"--resolv-conf", resolver},
                {"--vici-socket", "/nonexistent/charon.vici"}};
    }

    // The unit's ExecStopPost.
    void restoreLeft(VpndTestBed& bed) const {
        ASSERT_EQ(shell("ip netns exec " + ns + " " VPND_PATH " --restore-left --state-dir " +
                        bed.stateDir() + " --resolv-conf " + resolver),
                  0);
    }

    // After an end begun at `ended`: each of `servers` refused at once and answered once the
    // resolver's time-out has passed, not before; each of `others` answered throughout.
    void expectRefusedForTheTimeOut(const std::vector<std::string>& servers, Clock::time_point ended,
                                    const std::vector<std::string>& others) {
        for (const auto& server : servers)
            EXPECT_STREQ(nameOf(lookUp(ns, server)), "refused") << server << " right after the end";
        for (const auto& server : servers) {
            const auto deadline = Clock::now() + 30s;
            Lookup last = Lookup::refused;
            while (Clock::now() < deadline && (last = lookUp(ns, server)) != Lookup::answered) {
                for (const auto& other : others)
                    EXPECT_STREQ(nameOf(lookUp(ns, other)), "answered") << other << ", not the tunnel's";
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_STREQ(nameOf(last), "answered") << server << " still refused after the time-out";
            EXPECT_GE(Clock::now() - ended, 4500ms) << server << " answered within the time-out";
        }
    }

    // Over the resolver's time-out and more, every lookup to each of `servers` is answered.
    void expectNeverRefused(const std::vector<std::string>& servers) {
        const auto until = Clock::now() + 6s;
        while (Clock::now() < until) {
            for (const auto& server : servers)
                ASSERT_STREQ(nameOf(lookUp(ns, server)), "answered") << server;
            std::this_thread::sleep_for(200ms);
        }
    }

    static net::TunnelNetworkSettings tunnelSettings(const std::vector<std::string>& servers) {
        net::TunnelNetworkSettings settings;
        settings.tunnelRemoteAddress = "198.51.100.7";
        settings.interfaceName = "tun-end";
        bool v4 = false, v6 = false;
        for (const auto& server : servers)
            (server.find(':') == std::string::npos ? v4 : v6) = true;
        if (v4) settings.ipv4 = net::IPv4Settings{{"10.99.0.2"}, {"255.255.255.0"}, {}, {}};
        if (v6) settings.ipv6 = net::IPv6Settings{{"fd99::2"}, {64}, {}, {}};
        settings.dns = net::DNSSettings{servers, {}, std::nullopt};
        return settings;
    }

    std::string ns = "vorka-end-" + std::to_string(::getpid());
    std::string far = ns + "-far";
    TempFolder temp{"vorka-end"};
    std::string resolver = temp.string() + "/resolv.conf";
    std::unique_ptr<FarServer> server_;
    Fd tun_;
};

std::shared_ptr<netext::TunnelProviderManager>
savedProfile(const std::shared_ptr<netext::VpndClient>& client) {
    auto manager = std::make_shared<netext::TunnelProviderManager>(client);
    netext::TunnelProviderProtocol protocol;
    protocol.serverAddress = "198.51.100.7";
    protocol.username = "access";
    protocol.providerBundleIdentifier = "app.vorka.client.systemextension";
    protocol.providerConfiguration = {{"subID", "line"},
                                      {"cryptionKey", netext::dataValue(std::string("\0\1\2", 3))}};
    manager->setProtocolConfiguration(protocol);
    manager->setLocalizedDescription("line");
    manager->setEnabled(true);
    manager->saveToPreferences();
    return manager;
}

// An OpenVPN tunnel ended by each owner that ends one: its servers are refused for the resolver's
// time-out and answered after, the machine's own server answered throughout; a server the
// restored resolver names (the member's router, pushed by an office's tunnel too) is never
// refused.
TEST_F(EndedDnsTest, AnOpenVPNTunnelsServersAreRefusedForTheTimeOutWhicheverOwnerEndsIt) {
    const std::vector<Row> rows{
        {"the member's disconnect", End::disconnect, {"192.0.2.53"}, "nameserver 198.51.100.53\n"},
        {"an IPv6-only tunnel", End::disconnect, {"2001:db8::53"}, "nameserver 198.51.100.53\n"},
        {"vpnd's stop, then the unit's --restore-left",
         End::stopAndRestoreLeft,
         {"192.0.2.53", "2001:db8::53"},
         "nameserver 198.51.100.53\n"},
        {"vpnd killed, then the unit's --restore-left",
         End::killAndRestoreLeft,
         {"192.0.2.53", "2001:db8::53"},
         "nameserver 198.51.100.53\n"},
        {"vpnd killed, then the next vpnd's start",
         End::killAndStart,
         {"192.0.2.53"},
         "nameserver 198.51.100.53\n"},
        // No vpnd follows: the one ending waits the refusal out and takes it.
        {"the package's removal", End::removal, {"192.0.2.53"}, "nameserver 198.51.100.53\n"},
        {"the restored resolver names the tunnel's server",
         End::disconnect,
         {"192.0.2.53"},
         "nameserver 192.0.2.53\n",
         false},
        {"the restored resolver names one of them",
         End::killAndRestoreLeft,
         {"192.0.2.53", "2001:db8::53"},
         "nameserver 2001:db8::53\n",
         true,
         {"2001:db8::53"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(resolver) << row.before;
        VpndTestBed bed(options(), {}, ns);
        auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
        auto manager = savedProfile(client);
        manager->connection().startVPNTunnel();
        auto provider = bed.nextProvider();
        ASSERT_TRUE(provider);
        provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
        provider->send({{"id", 7},
                        {"op", "setTunnelNetworkSettings"},
                        {"settings", net::toJson(tunnelSettings(row.servers))}});
        const auto answer = provider->receive();
        ASSERT_TRUE(answer);
        ASSERT_EQ(*answer, (json{{"reply", 7}, {"error", nullptr}}));
        // In place: lookups to the tunnel's servers go into its device, where nobody answers.
        for (const auto& server : row.servers)
            ASSERT_STREQ(nameOf(lookUp(ns, server)), "unanswered") << server << " while the tunnel is up";

        const auto ended = Clock::now();
        switch (row.end) {
        case End::disconnect:
            manager->connection().stopVPNTunnel();
            provider->expect("stop");
            provider->exit();
            ASSERT_TRUE(provider->waitGone());
            break;
        case End::stopAndRestoreLeft:
            ::kill(bed.pid(), SIGTERM);
            provider->expect("stop");
            provider->exit();
            bed.stop();
            ASSERT_NO_FATAL_FAILURE(restoreLeft(bed));
            break;
        case End::removal:
            ::kill(bed.pid(), SIGUSR1);
            provider->expect("stop");
            provider->exit();
            ASSERT_TRUE(provider->waitGone());
            break;
        case End::killAndRestoreLeft:
        case End::killAndStart:
            ::kill(bed.pid(), SIGKILL);
            bed.stop();
            ASSERT_TRUE(provider->waitGone());
            if (row.end == End::killAndStart)
                bed.start();
            else
                ASSERT_NO_FATAL_FAILURE(restoreLeft(bed));
            break;
        }
        // The tunnel's filter goes after its resolver is back as it was.
        ASSERT_TRUE(
            waitFor([&] { return shell("ip netns exec " + ns + " nft list table inet vorka_dns") != 0; }));
        ASSERT_TRUE(waitFor([&] { return readTextFile(resolver) == row.before; })) << readTextFile(resolver);
        std::vector<std::string> refused;
        for (const auto& server : row.servers)
            if (std::find(row.others.begin(), row.others.end(), server) == row.others.end())
                refused.push_back(server);
        if (row.refused)
            expectRefusedForTheTimeOut(refused, ended, row.others);
        else
            expectNeverRefused(row.servers);
        // Expired, the refusal's table outlives nothing: the next release takes it, or the vpnd
        // no other follows as it ends.
        if (row.end == End::stopAndRestoreLeft || row.end == End::killAndRestoreLeft) {
            ASSERT_NO_FATAL_FAILURE(restoreLeft(bed));
        }
        if (row.end == End::removal) bed.stop();
        if (row.end != End::disconnect && row.end != End::killAndStart) {
            EXPECT_NE(shell("ip netns exec " + ns + " nft list table inet vorka_dns_ended"), 0);
        }
    }
}

// IKEv2's DNS servers, in place with the kernel's ESP (no device of the tunnel's own: the uplink
// is its link), taken out by their owner: refused for the time-out, then answered.
TEST_F(EndedDnsTest, AnIKEv2ConnectionsServersAreRefusedForTheTimeOutAfterTheirRevert) {
    std::ofstream(resolver) << "nameserver 198.51.100.53\n";
    const InNamespace inside(ns);
    ASSERT_TRUE(inside.entered());
    auto sink = std::make_shared<log::MemorySink>();
    log::Logger logger(sink);
    log::CategoryLogger log(logger, "test");
    const vpnd::PersonalStore store(temp.string(), log);
    const vpnd::ResolverChoice choice(resolver);
    vpnd::PersonalDns dns(
        [&](const std::string& path) {
            return vpnd::systemNetworkConfiguratorRecordedAt(choice, logger, path);
        },
        store, logger, log, [](uid_t) { return std::uint64_t{1}; });
    net::TunnelNetworkSettings settings;
    settings.tunnelRemoteAddress = "198.51.100.7";
    settings.interfaceName = "eth-up";
    settings.ipsecReqid = 7;
    settings.dns = net::DNSSettings{{"192.0.2.53"}, {}, std::nullopt};
    const uid_t owner = 1234;
    dns.apply(owner, settings);
    // Held into the IPsec SA alone, which this kernel cannot make: refused by every other way.
    EXPECT_STREQ(nameOf(lookUp(ns, "192.0.2.53")), "refused");

    const auto ended = Clock::now();
    dns.revert(owner);
    EXPECT_EQ(readTextFile(resolver), "nameserver 198.51.100.53\n");
    expectRefusedForTheTimeOut({"192.0.2.53"}, ended, {"2001:db8::53"});
}

} // namespace
} // namespace vorka::test
