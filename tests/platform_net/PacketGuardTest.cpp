#include "platform/net/PacketGuard.h"
#include "platform/net/NetlinkNews.h"
#include "platform/net/NetworkConfigurator.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/if_tun.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorka::net {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

std::string run(const std::vector<std::string>& argv) {
    const auto result = ProcessCommandRunner().run(argv);
    return result.ok() ? result.output : "failed: " + result.output;
}

// The batch: what the tunnel's routing sends outside by design is let out first, the rest it
// carries is refused, both families, written from what was parsed.
TEST(NftablesPacketGuard, LetsOutWhatTheRoutingSendsOutsideAndRefusesWhatTheTunnelCarries) {
    GuardRules rules;
    rules.device = "tun0";
    rules.v4.all = true;
    rules.v4.outside = {"203.0.113.5/32", "10.60.0.0/16"};
    rules.v6.carried = {"fd00:77::/48"};
    rules.exemptUid = 996;
    const std::string batch = NftablesPacketGuard::holdBatch(rules, {"192.168.1.0/24", "fd00:1::/64"}).dump();
    for (const char* expected :
         {"\"tun0\"", "\"203.0.113.5\"", "\"10.60.0.0\"", "\"192.168.1.0\"", "\"fd00:1::\"", "\"fd00:77::\"",
          "996", "admin-prohibited", "\"postrouting\""})
        EXPECT_NE(batch.find(expected), std::string::npos) << expected;
    EXPECT_EQ(batch.find("\"ipsec\""), std::string::npos) << "a TUN tunnel has no IPsec way";

    // IKEv2's, in its own table: into an SA, and only charon's IKE and ESP to the server.
    GuardRules ikev2;
    ikev2.ipsec = true;
    ikev2.v4.all = true;
    ikev2.ikeServers = {"198.51.100.7/32"};
    const std::string ike =
        NftablesPacketGuard::holdBatch(ikev2, {}, NftablesPacketGuard::kIKEv2Table).dump();
    for (const char* expected : {"\"vorka_ikev2_guard\"", "\"ipsec\"", "\"198.51.100.7\"", "4500", "\"esp\""})
        EXPECT_NE(ike.find(expected), std::string::npos) << expected;
    EXPECT_EQ(ike.find("\"vorka_guard\""), std::string::npos);

    for (const auto& bad : std::vector<std::function<void(GuardRules&)>>{
             [](GuardRules& r) { r.device = "tun0\"; flush ruleset"; },
             [](GuardRules& r) { r.v4.outside = {"203.0.113.5/33"}; },
             [](GuardRules& r) { r.v4.outside = {"fd00::/8"}; },
             [](GuardRules& r) { r.v6.carried = {"10.0.0.0/8 accept"}; },
             [](GuardRules& r) { r.ikeServers = {"vpn.example.com"}; },
         }) {
        GuardRules changed = rules;
        bad(changed);
        EXPECT_THROW(NftablesPacketGuard::holdBatch(changed, {}), std::invalid_argument);
    }
}

// Netlink's bytes as the kernel would send them; what the readers find in them.
std::string message(std::uint16_t type, const std::string& body) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
    header.nlmsg_type = type;
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out += body;
    out.resize(NLMSG_ALIGN(out.size()), '\0');
    return out;
}
std::string attribute(std::uint16_t type, const std::string& value) {
    nlattr a{};
    a.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + value.size());
    a.nla_type = type;
    std::string out(reinterpret_cast<const char*>(&a), sizeof a);
    out += value;
    out.resize(NLA_ALIGN(out.size()), '\0');
    return out;
}
std::string nftables(std::uint8_t kind, std::uint8_t family, const std::string& attributes) {
    nfgenmsg g{};
    g.nfgen_family = family;
    return message(static_cast<std::uint16_t>((NFNL_SUBSYS_NFTABLES << 8) | kind),
                   std::string(reinterpret_cast<const char*>(&g), sizeof g) + attributes);
}
std::string generation(std::uint32_t pid, const std::string& name = "nft") {
    const std::uint32_t raw = htonl(pid);
    return nftables(NFT_MSG_NEWGEN, AF_UNSPEC,
                    attribute(NFTA_GEN_PROC_PID, std::string(reinterpret_cast<const char*>(&raw), 4)) +
                        attribute(NFTA_GEN_PROC_NAME, name + '\0'));
}

TEST(NetlinkNews, AnotherProcessTouchingOurTablesIsNewsAndOurOwnTransactionsAreNot) {
    const std::string ours = nftables(NFT_MSG_DELTABLE, NFPROTO_INET,
                                      attribute(NFTA_TABLE_NAME, std::string("vorka_guard") + '\0'));
    const std::string theirs = nftables(NFT_MSG_DELTABLE, NFPROTO_INET, attribute(NFTA_TABLE_NAME, "filter"));
    const std::string otherFamily =
        nftables(NFT_MSG_DELTABLE, NFPROTO_IPV4, attribute(NFTA_TABLE_NAME, "vorka_guard"));
    const std::string ruleInOurs =
        nftables(NFT_MSG_NEWRULE, NFPROTO_INET, attribute(NFTA_RULE_TABLE, "vorka_dns"));
    struct Row {
        const char* what;
        std::vector<std::string> datagrams;
        bool news;
    };
    for (const auto& row : std::vector<Row>{
             {"a flush by another", {ours + theirs + generation(4242)}, true},
             {"events and generation apart", {ours, generation(4242)}, true},
             {"a rule added to our chain", {ruleInOurs + generation(4242)}, true},
             {"our own transaction", {ours + generation(100)}, false},
             // In a container the kernel counts our threads in the machine's PID namespace.
             {"ours, from a PID namespace of our own", {ours + generation(4242, "vorka-vpnd")}, false},
             {"another's of a name that begins ours", {ours + generation(4242, "vorka-vpn")}, true},
             {"their tables only", {theirs + generation(4242)}, false},
             {"another family's table of the name", {otherFamily + generation(4242)}, false},
             {"ours, then another's transaction of theirs",
              {ours + generation(100), theirs + generation(4242)},
              false},
             {"no generation yet", {ours}, false},
         }) {
        NftablesNews news({"vorka_guard", "vorka_dns"}, 100, "vorka-vpnd");
        bool got = false;
        for (const auto& datagram : row.datagrams)
            got = news.read(datagram.data(), datagram.size()) || got;
        EXPECT_EQ(got, row.news) << row.what;
    }

    ifaddrmsg a{};
    a.ifa_family = AF_INET;
    a.ifa_prefixlen = 24;
    a.ifa_index = 3;
    const unsigned char v4[4] = {192, 168, 1, 77};
    std::string body(reinterpret_cast<const char*>(&a), sizeof a);
    body += attribute(IFA_ADDRESS, std::string(reinterpret_cast<const char*>(v4), 4));
    const std::string dump = message(RTM_NEWADDR, body);
    EXPECT_EQ(linkPrefixes(dump.data(), dump.size()),
              (std::vector<LinkPrefix>{{3, false, "192.168.1.0/24"}}));
    // Cut anywhere, never read past its end.
    for (size_t size = 0; size < dump.size(); ++size)
        EXPECT_TRUE(linkPrefixes(dump.data(), size).empty()) << size;
}

// Counts what leaves by the uplink: the far end of its veth pair, in the namespace's own netdev
// hook, for packets to `address`.
class UplinkCount {
public:
    explicit UplinkCount(const std::string& address) {
        EXPECT_EQ(run({"/usr/sbin/nft", "add table netdev vorka_count; add chain netdev vorka_count in "
                                        "{ type filter hook ingress device eth-peer priority 0; }; "
                                        "add rule netdev vorka_count in ip daddr " +
                                            address + " counter"}),
                  "");
    }
    long long packets() const {
        const std::string text = run({"/usr/sbin/nft", "list", "table", "netdev", "vorka_count"});
        const auto at = text.find("counter packets ");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + 16));
    }
};

// A member's process (not root) sends `count` datagrams to `address`; how many the kernel took.
int memberSends(const std::string& address, int count) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        int taken = -1;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            taken = 0;
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
            for (int i = 0; i < count; ++i)
                if (::sendto(fd, "member", 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 6)
                    ++taken;
        }
        [[maybe_unused]] auto w = ::write(pipeFds[1], &taken, sizeof taken);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int taken = -1;
    [[maybe_unused]] auto r = ::read(pipeFds[0], &taken, sizeof taken);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return taken;
}

class NoDns final : public DnsConfigurator {
public:
    void apply(const std::string&, const DNSSettings&) override {}
    void revert() override {}
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::file; }
    void adopt(const std::string&) override {}
};

class PacketGuardNetwork : public ::testing::Test {
protected:
    static constexpr const char* kFar = "198.51.100.1"; // only the tunnel's default carries it

    void SetUp() override {
        if (auto reason = test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
        if (::access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nftables is not installed (scripts/deps)";
        // The uplink's far side answers ARP, so packets by the uplink really leave.
        ASSERT_TRUE(
            test::ipOk({"neigh", "add", "192.0.2.1", "lladdr", "02:00:00:00:00:01", "dev", "eth-test"}));
        tun_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(tun_, 0);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strcpy(request.ifr_name, "tun-guard");
        ASSERT_EQ(::ioctl(tun_, TUNSETIFF, &request), 0);
        configurator_ = std::make_unique<LinuxNetworkConfigurator>(std::make_unique<NoDns>());
        configurator_->onNotice([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            notes_ += text + "\n";
        });
        configurator_->guardPackets(std::make_unique<NftablesPacketGuard>());
        configurator_->hold([this](bool whole) { whole_ = whole; });
    }
    void TearDown() override {
        configurator_.reset();
        if (tun_ >= 0) ::close(tun_);
    }

    TunnelNetworkSettings settings() const {
        TunnelNetworkSettings s;
        s.interfaceName = "tun-guard";
        s.tunnelRemoteAddress = "203.0.113.5";
        IPv4Settings v4;
        v4.addresses = {"10.99.0.2"};
        v4.subnetMasks = {"255.255.255.0"};
        v4.includedRoutes = {IPv4Route::defaultRoute()};
        v4.excludedRoutes = {{"100.64.9.0", "255.255.255.0", std::nullopt}};
        s.ipv4 = v4;
        return s;
    }

    static bool guardHeld() {
        return ProcessCommandRunner()
            .run({"/usr/sbin/nft", "list", "table", "inet", NftablesPacketGuard::kTable})
            .ok();
    }
    std::string notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }

    int tun_ = -1;
    std::unique_ptr<LinuxNetworkConfigurator> configurator_;
    std::mutex mutex_;
    std::string notes_;
    std::atomic<bool> whole_{true};
};

// Whatever another program does to the tunnel's routing, nothing the member sends to an address
// only the tunnel's default carries leaves by the uplink; what is outside by design still leaves.
TEST_F(PacketGuardNetwork, NothingTheTunnelCarriesLeavesByTheUplinkWhateverIsDoneToItsRouting) {
    configurator_->apply(settings());
    ASSERT_TRUE(guardHeld());
    struct Row {
        const char* what;
        std::vector<std::string> change;
    };
    for (const auto& row : std::vector<Row>{
             {"nothing", {}},
             {"rule 32760 deleted", {"/usr/sbin/ip", "rule", "del", "pref", "32760"}},
             {"rule 32761 deleted", {"/usr/sbin/ip", "rule", "del", "pref", "32761"}},
             {"the table's default replaced",
              {"/usr/sbin/ip", "route", "replace", "default", "via", "192.0.2.1", "dev", "eth-test", "table",
               "30315"}},
             {"a more specific route added",
              {"/usr/sbin/ip", "route", "add", "198.51.100.0/24", "via", "192.0.2.1", "table", "30315"}},
             {"a route in the main table",
              {"/usr/sbin/ip", "route", "add", "198.51.100.0/25", "via", "192.0.2.1"}},
             {"the tunnel's device deleted", {"/usr/sbin/ip", "link", "del", "tun-guard"}},
         }) {
        UplinkCount outside(kFar);
        if (!row.change.empty()) {
            EXPECT_EQ(run(row.change), "") << row.what;
        }
        memberSends(kFar, 20);
        EXPECT_EQ(outside.packets(), 0) << row.what;
        run({"/usr/sbin/nft", "delete", "table", "netdev", "vorka_count"});
    }

    // Out by design: the server, an exclusion, the uplink's own subnet.
    for (const std::string address : {"203.0.113.5", "100.64.9.7", "192.0.2.7"}) {
        if (address == "192.0.2.7") {
            ASSERT_TRUE(
                test::ipOk({"neigh", "add", address, "lladdr", "02:00:00:00:00:02", "dev", "eth-test"}));
        }
        UplinkCount outside(address);
        EXPECT_EQ(memberSends(address, 5), 5) << address;
        EXPECT_TRUE(waitFor([&] { return outside.packets() == 5; })) << address << ": " << outside.packets();
        run({"/usr/sbin/nft", "delete", "table", "netdev", "vorka_count"});
    }

    // Gone after the last route: nothing locks the member out.
    configurator_->revert();
    EXPECT_FALSE(guardHeld());
    UplinkCount outside(kFar);
    EXPECT_EQ(memberSends(kFar, 5), 5);
    EXPECT_TRUE(waitFor([&] { return outside.packets() == 5; })) << outside.packets();
}

// Another program's flush of nftables (the nftables service's reload): the guard is back at once,
// with one log line (its own put-back is no news to it), and follows a subnet the uplink gains.
TEST_F(PacketGuardNetwork, AFlushPutsItBackAtOnceAndItFollowsTheLinksSubnets) {
    configurator_->apply(settings());
    ASSERT_EQ(run({"/usr/sbin/nft", "flush", "ruleset"}), "");
    ASSERT_TRUE(waitFor(guardHeld)) << "not put back";
    EXPECT_TRUE(waitFor([&] { return notes().find("another program removed") != std::string::npos; }))
        << notes();
    EXPECT_TRUE(whole_);
    // The guard put back refuses what a route through the uplink would send, and the sender hears
    // it. The route is one of the main table's, which the routing hold leaves alone (a replaced
    // default of the tunnel's table would be put back under the sends).
    UplinkCount outside(kFar);
    ASSERT_TRUE(test::ipOk({"route", "add", "198.51.100.0/25", "via", "192.0.2.1", "dev", "eth-test"}));
    EXPECT_EQ(memberSends(kFar, 10), 0) << "the member's sends do not fail at once";
    EXPECT_EQ(outside.packets(), 0);

    ASSERT_TRUE(test::ipOk({"addr", "add", "172.16.40.2/24", "dev", "eth-test"}));
    EXPECT_TRUE(waitFor([&] {
        return run({"/usr/sbin/nft", "list", "table", "inet", NftablesPacketGuard::kTable})
                   .find("172.16.40.0/24") != std::string::npos;
    })) << "the new subnet is not let out";
    // The put-back is this process's own (from a thread of its hold's), no news to it: one line.
    const std::string said = notes();
    size_t putBack = 0;
    for (auto at = said.find("vpnd's tables in nftables"); at != std::string::npos;
         at = said.find("vpnd's tables in nftables", at + 1))
        ++putBack;
    EXPECT_EQ(putBack, 1u) << said.substr(0, 2000);
}

// The hold puts the guard back from a thread of its own, and the kernel names that thread, not the
// process, as the committer: its own put-back is no news to it, so each flush is put back once.
TEST_F(PacketGuardNetwork, EachFlushIsPutBackOnce) {
    configurator_->apply(settings());
    const auto putBacks = [&] {
        const std::string text = notes();
        int count = 0;
        for (auto at = text.find("put back vpnd's tables"); at != std::string::npos;
             at = text.find("put back vpnd's tables", at + 1))
            ++count;
        return count;
    };
    for (int flush = 1; flush <= 2; ++flush) {
        ASSERT_EQ(run({"/usr/sbin/nft", "flush", "ruleset"}), "");
        ASSERT_TRUE(waitFor([&] { return putBacks() >= flush; })) << notes();
        ASSERT_TRUE(waitFor(guardHeld));
    }
    EXPECT_EQ(putBacks(), 2) << notes().substr(0, 2000);
}

// Made after its record, gone with the revert of a later process that adopted the record.
TEST_F(PacketGuardNetwork, AKilledRunsGuardGoesWithTheRevertOfItsRecord) {
    struct Kept final : NetworkRecord {
        AppliedNetwork* into;
        bool madeBeforeRecorded = false;
        explicit Kept(AppliedNetwork* i) : into(i) {}
        void save(const AppliedNetwork& applied) override {
            if (applied.guard && !into->guard) madeBeforeRecorded = guardHeld();
            *into = applied;
        }
        void remove() override { *into = {}; }
    };
    AppliedNetwork record;
    {
        auto kept = std::make_unique<Kept>(&record);
        const Kept* seen = kept.get();
        LinuxNetworkConfigurator first(std::make_unique<NoDns>(), std::move(kept));
        first.guardPackets(std::make_unique<NftablesPacketGuard>());
        first.apply(settings());
        ASSERT_TRUE(record.guard);
        ASSERT_TRUE(guardHeld());
        EXPECT_FALSE(seen->madeBeforeRecorded);
        first.leave(); // as if killed: nothing taken out
    }
    ASSERT_TRUE(guardHeld());
    LinuxNetworkConfigurator next(std::make_unique<NoDns>());
    next.guardPackets(std::make_unique<NftablesPacketGuard>());
    next.adopt(record);
    next.revert();
    EXPECT_FALSE(guardHeld());
}

} // namespace
} // namespace vorka::net
