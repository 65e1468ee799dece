#include "VpndTestBed.h"
#include "platform/net/AppliedNetwork.h"
#include "platform/net/RoutingTable.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using namespace std::chrono_literals;

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// vpnd with the system's own configurators (no settings record) in a network namespace of the
// test's, where a DNS filter a killed vpnd left is a table of nftables.
class LeftDnsFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (a network namespace, nftables)";
        ASSERT_EQ(shell("ip netns add " + ns), 0);
        std::ofstream(resolver) << "nameserver 192.0.2.53\n";
    }
    void TearDown() override { shell("ip netns delete " + ns); }

    bool filterThere() const { return shell("ip netns exec " + ns + " nft list table inet vorka_dns") == 0; }
    void leaveFilter() const { ASSERT_EQ(shell("ip netns exec " + ns + " nft add table inet vorka_dns"), 0); }
    bool filterGoes() const {
        for (int i = 0; i < 500 && filterThere(); ++i)
            std::this_thread::sleep_for(20ms);
        return !filterThere();
    }
    std::map<std::string, std::string> options(const std::string& vici) const {
        return {{"--settings-record", ""}, {"--resolv-conf", resolver}, {"--vici-socket", vici}};
    }

    // The member's configuration saved, and vpnd stopped.
    static void saveAndStop(VpndTestBed& bed) {
        {
            RawClient raw(bed.socketPath());
            raw.sendLine(
                nlohmann::json{{"op", "personal.save"}, {"id", 1}, {"configuration", personalConfiguration()}}
                    .dump());
            const auto reply = raw.receive();
            ASSERT_TRUE(reply && (*reply)["ok"].get<bool>()) << (reply ? reply->dump() : "no reply");
        }
        bed.stop();
    }
    // What a vpnd applying the responder's DNS leaves: the applied DNS and the filter.
    void leaveApplied(const std::string& owner) const {
        net::AppliedNetwork applied;
        applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::file, "lo", std::nullopt};
        std::ofstream(owner + ".network") << net::toJson(applied).dump();
        leaveFilter();
    }

    std::string ns = "vorka-left-" + std::to_string(::getpid());
    TempFolder temp{"vorka-left"};
    std::string resolver = temp.string() + "/resolv.conf";
};

TEST_F(LeftDnsFilterTest, AKilledRunsFilterGoesAtTheNextStart) {
    leaveFilter();
    ASSERT_TRUE(filterThere());
    VpndTestBed bed(options("/nonexistent/charon.vici"), {}, ns);
    EXPECT_TRUE(filterGoes()) << "the filter a killed run left holds the machine's DNS";
}

// The DNS an IKEv2 connection had when the last vpnd stopped stays, filter and all, until charon
// tells whether it still holds the tunnel: a charon that has not answered yet changes nothing.
TEST_F(LeftDnsFilterTest, AnIKEv2ConnectionsFilterStaysUntilCharonAnswers) {
    // charon's socket, taking connections it never answers.
    const std::string vici = temp.string() + "/charon.vici";
    const int charon = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, vici.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(charon, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(charon, 16), 0);

    VpndTestBed bed(options(vici), {}, ns);
    ASSERT_NO_FATAL_FAILURE(saveAndStop(bed));
    // What a vpnd stopped while connected leaves: the applied DNS, its record and the filter.
    const std::string owner = bed.stateDir() + "/personal-" + std::to_string(::geteuid());
    leaveApplied(owner);
    net::TunnelNetworkSettings settings;
    settings.interfaceName = "lo";
    settings.dns = net::DNSSettings{};
    settings.dns->servers = {"192.0.2.1"};
    std::ofstream(owner + ".dns") << net::toJson(settings).dump();

    bed.start();
    EXPECT_TRUE(filterThere()) << "the filter went before charon was asked";
    EXPECT_EQ(::access((owner + ".network").c_str(), F_OK), 0);
    ::close(charon);
}

// A start that a vpnd keeping no wish record was making when it stopped, its DNS applied and no
// record of the connection: nothing wishes it, and its DNS and filter go at the next start.
TEST_F(LeftDnsFilterTest, DnsAStartLeftWithNoRecordGoesAtTheNextStart) {
    VpndTestBed bed(options("/nonexistent/charon.vici"), {}, ns);
    ASSERT_NO_FATAL_FAILURE(saveAndStop(bed));
    const std::string owner = bed.stateDir() + "/personal-" + std::to_string(::geteuid());
    leaveApplied(owner);
    bed.start();
    EXPECT_TRUE(filterGoes());
    EXPECT_NE(::access((owner + ".network").c_str(), F_OK), 0);
}

// The service's stop runs vpnd to take out what a killed run left: the tunnel's table, which
// refuses the member's traffic once openvpn's device is gone, its rules, and the DNS filter, so that
// nothing of it outlives every vpnd. Nothing is served meanwhile.
TEST_F(LeftDnsFilterTest, TheServicesStopTakesOutTheTunnelsTableAKilledRunLeft) {
    const std::string table = std::to_string(net::kTunnelTable);
    for (const std::string& made :
         {"route add unreachable default metric 4294967295 table " + table + " proto 86",
          "route add throw 198.51.100.7 table " + table + " proto 86",
          std::string("rule add priority 32760 lookup main suppress_prefixlength 0 proto 86"),
          "rule add priority 32761 lookup " + table + " proto 86"})
        ASSERT_EQ(shell("ip -n " + ns + " " + made), 0) << made;
    leaveFilter();
    using Kind = net::AppliedNetwork::Change::Kind;
    net::AppliedNetwork left;
    left.changes = {{Kind::exclusion, false, "198.51.100.7/32", ""},
                    {Kind::unreachable, false, "0.0.0.0/0", ""},
                    {Kind::rule, false, "", ""}};
    const std::string record = temp.string() + "/applied-0123456789abcdef0123456789abcdef.json";
    std::ofstream(record) << net::toJson(left).dump();

    EXPECT_EQ(shell("ip netns exec " + ns + " " VPND_PATH " --restore-left --state-dir " + temp.string() +
                    " --resolv-conf " + resolver),
              0);
    EXPECT_NE(shell("ip -n " + ns + " route show table " + table + " | grep -q ."), 0) << "the table is left";
    EXPECT_NE(shell("ip -n " + ns + " rule show | grep -q 3276[01]"), 0) << "the rules are left";
    EXPECT_FALSE(filterThere());
    EXPECT_NE(::access(record.c_str(), F_OK), 0) << "the record is left";
}

} // namespace
} // namespace vorka::test
