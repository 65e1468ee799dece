// The probers over the real kernel: this test's own network namespace holds "probe0", our end of a
// veth pair, and a thread of the test holds the far end in a namespace of its own, where the
// kernel answers echoes (or not) and the thread answers DNS queries or sends echo replies of its
// own making. Each case aims a prober of the kind it names and sends until an answer comes.

#include "tunnel/openvpn/DnsProber.h"
#include "tunnel/openvpn/EchoProber.h"
#include "tunnel/openvpn/ProbeSocket.h"
#include "tunnel/openvpn/TunnelProber.h"

#include "platform/net/CommandRunner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace vorka;
using namespace vorka::tunnel;
using namespace std::chrono_literals;

namespace {

bool ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return net::ProcessCommandRunner().run(argv).ok();
}

// Writes a sysctl of the calling thread's network namespace.
bool sysctl(const std::string& name, const std::string& value) {
    std::ofstream file("/proc/sys/net/ipv4/" + name);
    file << value;
    return static_cast<bool>(file.flush());
}

// What the far end does besides its kernel.
enum class Far {
    answers,         // the kernel answers echoes, the thread DNS queries on port 53
    repliesAsAnother // the kernel ignores echoes; the thread answers each with another identifier
};

// The far end of the tunnel, 10.201.0.1 on "probe1", served by a thread in a network namespace of
// its own; it ends with the thread.
class FarEnd {
public:
    explicit FarEnd(Far far) {
        std::promise<pid_t> inside;
        std::promise<bool> configured;
        auto moved = std::make_shared<std::promise<void>>();
        auto movedFuture = moved->get_future();
        thread_ = std::jthread([&, far, movedFuture = std::move(movedFuture)](std::stop_token stop) mutable {
            if (::unshare(CLONE_NEWNET) != 0) {
                inside.set_value(0);
                configured.set_value(false);
                return;
            }
            inside.set_value(::gettid());
            movedFuture.wait();
            const bool ok = ip({"link", "set", "lo", "up"}) &&
                            ip({"addr", "add", "10.201.0.1/24", "dev", "probe1"}) &&
                            ip({"link", "set", "probe1", "up"}) &&
                            sysctl("icmp_echo_ignore_all", far == Far::answers ? "0" : "1");
            int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_port = htons(53);
            const bool bound = ::bind(dns, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
            int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            configured.set_value(ok && bound && raw >= 0);
            serve(stop, far, dns, raw);
            ::close(dns);
            if (raw >= 0) ::close(raw);
        });
        const pid_t tid = inside.get_future().get();
        ok_ = tid > 0 && ip({"link", "add", "probe0", "type", "veth", "peer", "name", "probe1"}) &&
              ip({"link", "set", "probe1", "netns", std::to_string(tid)}) &&
              ip({"addr", "add", "10.201.0.2/24", "dev", "probe0"}) && ip({"link", "set", "probe0", "up"});
        moved->set_value();
        ok_ = configured.get_future().get() && ok_;
    }
    bool ok() const { return ok_; }

private:
    static void serve(std::stop_token stop, Far far, int dns, int raw) {
        unsigned char buffer[1500];
        while (!stop.stop_requested()) {
            pollfd ready[2] = {{dns, POLLIN, 0}, {raw, POLLIN, 0}};
            if (::poll(ready, 2, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (ready[0].revents & POLLIN) {
                const ssize_t n = ::recvfrom(dns, buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 12 && far == Far::answers) {
                    buffer[2] |= 0x80; // an answer, with nothing in it: a round trip all the same
                    ::sendto(dns, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from),
                             length);
                }
            }
            length = sizeof from;
            if (ready[1].revents & POLLIN) {
                const ssize_t n = ::recvfrom(raw, buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                const size_t at = n > 0 ? static_cast<size_t>(buffer[0] & 0x0f) * 4 : 0;
                if (far != Far::repliesAsAnother || n < static_cast<ssize_t>(at + sizeof(icmphdr)) ||
                    buffer[at] != ICMP_ECHO)
                    continue;
                // The same sequence number from the address asked, with another identifier.
                std::vector<unsigned char> reply(buffer + at, buffer + n);
                icmphdr header{};
                std::memcpy(&header, reply.data(), sizeof header);
                header.type = ICMP_ECHOREPLY;
                header.un.echo.id = static_cast<uint16_t>(~header.un.echo.id);
                header.checksum = 0;
                std::memcpy(reply.data(), &header, sizeof header);
                const uint16_t sum = probe::icmpChecksum(reply);
                std::memcpy(reply.data() + offsetof(icmphdr, checksum), &sum, sizeof sum);
                ::sendto(raw, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                         length);
            }
        }
    }

    bool ok_ = false;
    std::jthread thread_;
};

class ProberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        if (::access("/usr/sbin/ip", X_OK) != 0) GTEST_SKIP() << "iproute2 is not installed";
        ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
        ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    }

    // Sends a probe every 100 ms until one is answered or `tries` went unanswered; the numbers
    // answered.
    static std::vector<uint64_t> probe(PathProber& prober, int tries) {
        std::vector<uint64_t> answered;
        for (int i = 0; i < tries && answered.empty(); ++i) {
            EXPECT_EQ(prober.send(), static_cast<uint64_t>(i + 1));
            pollfd ready{prober.fd(), POLLIN, 0};
            const auto until = std::chrono::steady_clock::now() + 100ms;
            while (answered.empty() && std::chrono::steady_clock::now() < until) {
                ::poll(&ready, 1, 20);
                for (const uint64_t number : prober.answers())
                    answered.push_back(number);
            }
        }
        return answered;
    }
};

const PathProber::Target kEcho{"probe0", "10.201.0.2", "10.201.0.1", PathProber::Target::Kind::echo};
const PathProber::Target kDns{"probe0", "10.201.0.2", "10.201.0.1", PathProber::Target::Kind::dns};

// What the probers take for an answer: only the far end's, to a probe of theirs, in through the
// tunnel's device. A raw ICMP socket is what root gets where the system grants no datagram one.
struct ProberCase {
    const char* name;
    PathProber::Target target;
    bool datagramIcmp; // our group may have a datagram ICMP socket
    Far far;
    bool answered;
};

void PrintTo(const ProberCase& c, std::ostream* out) {
    *out << c.name;
}

class ProberCases : public ProberTest, public ::testing::WithParamInterface<ProberCase> {};

TEST_P(ProberCases, AnAnswerIsTheFarEndsToAProbeOfOurs) {
    const auto& c = GetParam();
    ASSERT_TRUE(sysctl("ping_group_range", c.datagramIcmp ? "0 2147483647" : "1 0"));
    FarEnd far(c.far);
    ASSERT_TRUE(far.ok());
    for (const bool composed : {false, true}) {
        SCOPED_TRACE(composed ? "composed" : "alone");
        std::unique_ptr<PathProber> prober;
        if (composed)
            prober = probe::makeTunnelProber();
        else if (c.target.kind == PathProber::Target::Kind::dns)
            prober = std::make_unique<DnsProber>();
        else
            prober = std::make_unique<EchoProber>();
        ASSERT_TRUE(prober->aim(c.target));
        // The veth's carrier and the far end's neighbour entry take a moment: up to 5 s for an
        // answer that comes, 1 s of silence for one that does not.
        const auto answered = probe(*prober, c.answered ? 50 : 10);
        if (c.answered) {
            EXPECT_FALSE(answered.empty()) << "no answer";
        } else {
            EXPECT_EQ(answered, std::vector<uint64_t>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Probes, ProberCases,
    ::testing::Values(ProberCase{"echoOnARawSocket", kEcho, false, Far::answers, true},
                      ProberCase{"echoOnADatagramSocket", kEcho, true, Far::answers, true},
                      ProberCase{"dns", kDns, false, Far::answers, true},
                      ProberCase{"anotherIdentifiersEchoReply", kEcho, false, Far::repliesAsAnother, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An address of this host would be answered by the host, whatever became of the path: no prober
// aims there.
TEST_F(ProberTest, NoProberAimsAtAnAddressOfThisHost) {
    FarEnd far(Far::answers);
    ASSERT_TRUE(far.ok());
    for (const char* server : {"10.201.0.2", "127.0.0.1", "127.0.0.53"}) {
        SCOPED_TRACE(server);
        for (auto target : {kEcho, kDns}) {
            target.server = server;
            EXPECT_FALSE(DnsProber().aim(target));
            EXPECT_FALSE(EchoProber().aim(target));
            EXPECT_FALSE(probe::makeTunnelProber()->aim(target));
        }
    }
}

// A datagram from the server that came in on another device is no answer through the tunnel.
TEST_F(ProberTest, ADatagramCountsOnlyFromTheServerInOnTheDeviceAsked) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    probe::askArrival(receiver);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length), 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2
    ASSERT_EQ(::bind(sender, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);

    const unsigned loopback = ::if_nametoindex("lo"), other = loopback + 1;
    in_addr server{};
    server.s_addr = from.sin_addr.s_addr;
    in_addr stranger{};
    stranger.s_addr = htonl(0x7f000003);
    struct Case {
        const char* name;
        in_addr server;
        unsigned device;
        size_t taken;
    };
    for (const auto& c :
         {Case{"in on another device", server, other, 0}, Case{"from another address", stranger, loopback, 0},
          Case{"from the server in on its device", server, loopback, 1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&at), sizeof at), 1);
        pollfd ready{receiver, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        std::array<unsigned char, 64> buffer{};
        size_t taken = 0;
        probe::readAnswers(receiver, c.server, c.device, buffer,
                           [&](std::span<const unsigned char>, const sockaddr_in&) { ++taken; });
        EXPECT_EQ(taken, c.taken);
    }
    ::close(receiver);
    ::close(sender);
}

} // namespace
