#include "platform/net/NetworkConfigurator.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <utility>

using namespace vorka;
namespace fs = std::filesystem;

namespace {

// "dst dev [via]" of every IPv4 route in the main table.
std::set<std::string> routes() {
    auto result = net::ProcessCommandRunner().run({"/usr/sbin/ip", "-j", "-4", "route", "show"});
    std::set<std::string> out;
    for (const auto& r : nlohmann::json::parse(result.output, nullptr, false)) {
        std::string line = r.value("dst", "") + " " + r.value("dev", "");
        if (r.contains("gateway")) line += " via " + r["gateway"].get<std::string>();
        out.insert(line);
    }
    return out;
}

// "dst dev" of every route in the tunnel's table, "throw dst" of its exclusions, "unreachable dst"
// of what holds its routes' traffic.
std::set<std::string> tunnelTable(const char* family = "-4") {
    auto result = net::ProcessCommandRunner().run(
        {"/usr/sbin/ip", "-j", family, "route", "show", "table", std::to_string(net::kTunnelTable)});
    std::set<std::string> out;
    const auto parsed = nlohmann::json::parse(result.output, nullptr, false);
    if (!parsed.is_array()) return out; // no such table yet
    for (const auto& r : parsed) {
        const std::string type = r.value("type", "");
        out.insert(type == "throw" || type == "unreachable" ? type + " " + r.value("dst", "")
                                                            : r.value("dst", "") + " " + r.value("dev", ""));
    }
    return out;
}

// Every rule of both families, as `ip` lists them.
std::string rules() {
    net::ProcessCommandRunner runner;
    return runner.run({"/usr/sbin/ip", "-4", "rule", "show"}).output +
           runner.run({"/usr/sbin/ip", "-6", "rule", "show"}).output;
}

// The way the kernel takes to `address` for a socket of `uid` (root's by default): "dev [via gw]".
std::string way(const std::string& address, const std::string& uid = "0") {
    const auto result =
        net::ProcessCommandRunner().run({"/usr/sbin/ip", "-j", "route", "get", address, "uid", uid});
    const auto parsed = nlohmann::json::parse(result.output, nullptr, false);
    if (!parsed.is_array() || parsed.empty()) return "none";
    return parsed[0].value("dev", "") +
           (parsed[0].contains("gateway") ? " via " + parsed[0]["gateway"].get<std::string>() : "");
}

std::string addresses(const std::string& device) {
    auto result = net::ProcessCommandRunner().run({"/usr/sbin/ip", "-j", "addr", "show", "dev", device});
    std::string out;
    for (const auto& link : nlohmann::json::parse(result.output, nullptr, false))
        for (const auto& a : link["addr_info"])
            if (a["scope"] == "global")
                out += a["local"].get<std::string>() + "/" + std::to_string(a["prefixlen"].get<int>()) + " ";
    return out;
}

class NetworkConfiguratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = net::test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
        resolver = fs::temp_directory_path() / ("vorka-net-" + std::to_string(::getpid()) + ".conf");
        std::ofstream(resolver) << "nameserver 192.0.2.53\n";
        configurator = std::make_unique<net::LinuxNetworkConfigurator>(
            std::make_unique<net::ResolvConfDnsConfigurator>(resolver));
        before = routes();
    }
    void TearDown() override {
        if (!resolver.empty()) fs::remove(resolver);
    }

    net::TunnelNetworkSettings settings() {
        net::TunnelNetworkSettings s;
        s.interfaceName = "tun-test";
        s.tunnelRemoteAddress = "198.51.100.7";
        s.mtu = 1400;
        net::IPv4Settings v4;
        v4.addresses = {"10.8.0.2"};
        v4.subnetMasks = {"255.255.255.0"};
        v4.includedRoutes = {net::IPv4Route::defaultRoute(), {"172.16.0.0", "255.240.0.0", std::nullopt}};
        v4.excludedRoutes = {{"203.0.113.0", "255.255.255.0", std::nullopt}};
        s.ipv4 = v4;
        s.dns = net::DNSSettings{{"10.8.0.1"}, {}, std::vector<std::string>{""}};
        return s;
    }

    fs::path resolver;
    std::unique_ptr<net::LinuxNetworkConfigurator> configurator;
    std::set<std::string> before;
};

// The tunnel's default lives in its own table; the server and the exclusion go back to the main
// table's way, as do the sockets of the exempt user; the member's own routes still win.
TEST_F(NetworkConfiguratorTest, AppliesTheTunnelsTableItsRulesAndDnsThenRemovesThemAll) {
    const std::string rulesBefore = rules();
    configurator->exemptOwner(4242);
    configurator->apply(settings());
    auto now = routes();
    for (const char* expected :
         {"172.16.0.0/12 tun-test", "10.8.0.0/24 tun-test", "default eth-test via 192.0.2.1"})
        EXPECT_TRUE(now.count(expected)) << expected;
    EXPECT_TRUE(now.count("10.8.0.1 tun-test")) << "the DNS server's own route";
    EXPECT_EQ(now.size(), before.size() + 3) << "no way to the server or an exclusion in the main table";
    EXPECT_EQ(tunnelTable(), (std::set<std::string>{"default tun-test", "throw 198.51.100.7",
                                                    "throw 203.0.113.0/24", "unreachable default"}));
    EXPECT_EQ(way("8.8.8.8"), "tun-test");
    EXPECT_EQ(way("198.51.100.7"), "eth-test via 192.0.2.1");
    EXPECT_EQ(way("203.0.113.9"), "eth-test via 192.0.2.1");
    EXPECT_EQ(way("192.0.2.44"), "eth-test") << "the member's LAN";
    EXPECT_EQ(way("8.8.8.8", "4242"), "eth-test via 192.0.2.1") << "openvpn's own sockets";
    EXPECT_EQ(addresses("tun-test"), "10.8.0.2/24 ");
    std::ifstream in(resolver);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("nameserver 10.8.0.1"), std::string::npos);

    // A reconnect applies again: nothing doubles, nothing of the first round is left over.
    auto second = settings();
    second.ipv4->addresses = {"10.8.0.3"};
    configurator->apply(second);
    EXPECT_EQ(addresses("tun-test"), "10.8.0.3/24 ");

    configurator->revert();
    EXPECT_EQ(routes(), before);
    EXPECT_TRUE(tunnelTable().empty());
    EXPECT_EQ(rules(), rulesBefore);
    EXPECT_EQ(addresses("tun-test"), "");
    std::ifstream restored(resolver);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(restored)), {}), "nameserver 192.0.2.53\n");
}

// What a network change does to the uplink, as the provider then hands the same settings again:
// the server, the exclusions and openvpn's sockets take the uplink's way as it is now, at once and
// after the apply; the tunnel's default stays the tunnel's.
TEST_F(NetworkConfiguratorTest, TheWayToTheServerOutlivesEveryChangeOfTheUplink) {
    ASSERT_TRUE(net::test::ipOk({"link", "add", "eth-new", "type", "veth", "peer", "name", "eth-new-peer"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "eth-new-peer", "up"}));
    auto s = settings();
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {{"2001:db8:5::", 48}}};
    ASSERT_TRUE(net::test::ipOk({"-6", "addr", "add", "2001:db8:1::10/64", "dev", "eth-test", "nodad"}));
    ASSERT_TRUE(net::test::ipOk({"-6", "route", "add", "default", "via", "2001:db8:1::1"}));
    configurator->exemptOwner(4242);
    configurator->apply(s);
    struct Change {
        const char* name;
        std::vector<std::vector<std::string>> steps;
        std::string way; // to the server afterwards
        std::string way6;
    };
    const std::vector<Change> changes{
        {"a link flap",
         {{"link", "set", "eth-test", "down"},
          {"link", "set", "eth-test", "up"},
          {"route", "add", "default", "via", "192.0.2.1"},
          {"-6", "addr", "replace", "2001:db8:1::10/64", "dev", "eth-test", "nodad"},
          {"-6", "route", "add", "default", "via", "2001:db8:1::1"}},
         "eth-test via 192.0.2.1",
         "eth-test via 2001:db8:1::1"},
        {"the address gone and back",
         {{"addr", "del", "192.0.2.10/24", "dev", "eth-test"},
          {"addr", "add", "192.0.2.10/24", "dev", "eth-test"},
          {"route", "add", "default", "via", "192.0.2.1"}},
         "eth-test via 192.0.2.1",
         "eth-test via 2001:db8:1::1"},
        {"a new gateway",
         {{"route", "replace", "default", "via", "192.0.2.2"}},
         "eth-test via 192.0.2.2",
         "eth-test via 2001:db8:1::1"},
        {"another uplink",
         {{"link", "set", "eth-test", "down"},
          {"addr", "add", "198.18.0.10/24", "dev", "eth-new"},
          {"link", "set", "eth-new", "up"},
          {"route", "add", "default", "via", "198.18.0.1"}},
         "eth-new via 198.18.0.1",
         "none"},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        for (const auto& step : change.steps)
            ASSERT_TRUE(net::test::ipOk(step)) << step.back();
        for (const bool applied : {false, true}) {
            SCOPED_TRACE(applied ? "applied again" : "before the apply");
            if (applied) configurator->apply(s);
            EXPECT_EQ(way("198.51.100.7"), change.way);
            EXPECT_EQ(way("203.0.113.9"), change.way) << "the exclusion";
            EXPECT_EQ(way("8.8.8.8", "4242"), change.way) << "openvpn's own sockets";
            EXPECT_EQ(way("8.8.8.8"), "tun-test");
            EXPECT_EQ(way("2001:db8:5::9"), change.way6) << "the IPv6 exclusion";
            EXPECT_EQ(way("2001:4860::8888"), "tun-test");
        }
    }
    configurator->revert();
    EXPECT_TRUE(tunnelTable().empty());
    EXPECT_TRUE(tunnelTable("-6").empty());
}

// Settings no link could take are the server's to mend (unusable: trying again gets the same push);
// a device this machine does not have is its own failure. Either way nothing is applied.
TEST_F(NetworkConfiguratorTest, FailureLeavesNothingAppliedAndSaysWhoseItIs) {
    const struct {
        const char* name;
        std::function<void(net::TunnelNetworkSettings&)> change;
        bool unusable;
    } cases[] = {
        {"a route's mask that is no mask",
         [](auto& s) {
             s.ipv4->includedRoutes.push_back({"10.9.0.0", "255.0.255.0", std::nullopt});
         },
         true},
        {"an MTU no IPv4 link takes", [](auto& s) { s.mtu = 500; }, true},
        {"an address without its mask", [](auto& s) { s.ipv4->addresses.push_back("10.8.0.3"); }, true},
        {"an IPv6 prefix longer than an address",
         [](auto& s) {
             s.ipv6 = net::IPv6Settings{{"fd00::2"}, {129}, {}, {}};
         },
         true},
        {"a device this machine does not have", [](auto& s) { s.interfaceName = "tun-missing"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = settings();
        c.change(bad);
        try {
            configurator->apply(bad);
            ADD_FAILURE() << "applied";
        } catch (const net::UnusableSettings& e) {
            EXPECT_TRUE(c.unusable) << "told as the server's: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.unusable) << "told as this machine's failure: " << e.what();
        }
        EXPECT_EQ(routes(), before);
        EXPECT_EQ(addresses("tun-test"), "");
        std::ifstream in(resolver);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "nameserver 192.0.2.53\n");
    }
}

// The kernel takes the IPv4 half of the batch and refuses the IPv6 address (IPv6 is off on the
// device): what it took is taken out again, and the resolver is never touched.
TEST_F(NetworkConfiguratorTest, ABatchRefusedHalfWayIsTakenOutWhole) {
    std::ofstream("/proc/sys/net/ipv6/conf/tun-test/disable_ipv6") << "1\n";
    auto both = settings();
    both.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {}};
    try {
        configurator->apply(both);
        FAIL() << "applied";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("fd00::2/64"), std::string::npos) << error.what();
    }
    EXPECT_EQ(routes(), before);
    EXPECT_EQ(addresses("tun-test"), "");
    std::ifstream in(resolver);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "nameserver 192.0.2.53\n");

    // The same configurator applies the IPv4 half alone afterwards.
    configurator->apply(settings());
    EXPECT_EQ(addresses("tun-test"), "10.8.0.2/24 ");
    configurator->revert();
    EXPECT_EQ(routes(), before);
}

// Everything `ip` says about the routes of one family, in its own words.
std::string routeTable(const char* family) {
    return net::ProcessCommandRunner().run({"/usr/sbin/ip", "-j", family, "route", "show"}).output;
}

// The user routes a prefix the server pushes into the tunnel, the LAN's own prefix comes back as
// an exclusion, and an IPv6 route of the user's is pushed too: each stays as it was, through the
// tunnel and after it. The server is on the link, and an exclusion still keeps its gateway.
TEST_F(NetworkConfiguratorTest, RoutesTheSystemHasAlreadyAreNeverReplacedNorRemoved) {
    ASSERT_TRUE(net::test::ipOk({"route", "add", "172.16.0.0/12", "via", "192.0.2.1", "proto", "static"}));
    ASSERT_TRUE(net::test::ipOk({"-6", "addr", "add", "fd42:200::10/64", "dev", "eth-test", "nodad"}));
    ASSERT_TRUE(
        net::test::ipOk({"-6", "route", "add", "fd42:203::/64", "via", "fd42:200::1", "metric", "7"}));
    const auto v4Before = routeTable("-4"), v6Before = routeTable("-6");
    auto s = settings();
    s.tunnelRemoteAddress = "192.0.2.7"; // on the link
    s.ipv4->excludedRoutes.push_back({"192.0.2.0", "255.255.255.0", std::nullopt});
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"fd42:0203::", 64}}, {}};
    std::vector<std::string> notices;
    configurator->onNotice([&](const std::string& text) { notices.push_back(text); });
    configurator->apply(s);

    const auto now = routes();
    EXPECT_TRUE(now.count("172.16.0.0/12 eth-test via 192.0.2.1"));
    EXPECT_FALSE(now.count("172.16.0.0/12 tun-test"));
    EXPECT_EQ(way("192.0.2.7"), "eth-test");
    EXPECT_EQ(way("203.0.113.9"), "eth-test via 192.0.2.1") << "the exclusion lost its gateway";
    const auto v6 = routeTable("-6");
    EXPECT_NE(v6.find(R"("dst":"fd42:203::/64","gateway":"fd42:200::1","dev":"eth-test")"), std::string::npos)
        << v6;
    EXPECT_EQ(notices.size(), 2u);

    configurator->revert();
    EXPECT_EQ(routeTable("-4"), v4Before);
    EXPECT_EQ(routeTable("-6"), v6Before);
}

// The device `ip route get` says packets to `address` leave by.
std::string wayTo(const std::string& address) {
    const auto result = net::ProcessCommandRunner().run({"/usr/sbin/ip", "-j", "route", "get", address});
    const auto parsed = nlohmann::json::parse(result.output, nullptr, false);
    return parsed.is_array() && !parsed.empty() ? parsed[0].value("dev", "") : "";
}

// The tunnel's DNS servers go through the tunnel, where the DNS filter lets them: one the machine
// routes outside it (on the uplink's own subnet, under an exclusion) gets a host route into it;
// one that cannot go there (the tunnel's own server, a family the tunnel does not carry) is left
// out, and a connect with none left ends with a reason.
TEST_F(NetworkConfiguratorTest, EachDnsServerIsReachedThroughTheTunnelOrLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::string> servers;
        std::vector<std::string> hostRoutes; // added for the servers, as `ip` lists them
        std::string resolved;                // the resolver's servers; empty: the connect fails
        std::string error = {};              // why it fails
    };
    const std::string unreachable = "; ask the VPN server's administrator for one inside it";
    const std::vector<Case> cases{
        {"on the uplink's subnet, under an exclusion, inside",
         {"192.0.2.77", "::ffff:203.0.113.9", "10.8.0.1"},
         {"192.0.2.77 tun-test", "203.0.113.9 tun-test", "10.8.0.1 tun-test"},
         "nameserver 192.0.2.77\nnameserver ::ffff:203.0.113.9\nnameserver 10.8.0.1\n"},
        {"the server's own left out",
         {"198.51.100.7", "10.8.0.1"},
         {"10.8.0.1 tun-test"},
         "nameserver 10.8.0.1\n"},
        {"none reached through the tunnel",
         {"198.51.100.7", "fd00::53"},
         {},
         "",
         "the tunnel's DNS servers cannot be reached through the tunnel (198.51.100.7, fd00::53)" +
             unreachable},
        // The kernel's local routes outrank any host route: the uplink's broadcast address and this
        // machine's own would never answer.
        {"the uplink's broadcast and this machine left out",
         {"192.0.2.255", "192.0.2.10", "10.8.0.1"},
         {},
         "nameserver 10.8.0.1\n"},
        {"the uplink's broadcast alone",
         {"192.0.2.255"},
         {},
         "",
         "the tunnel's DNS servers cannot be reached through the tunnel (192.0.2.255)" + unreachable},
        // Not one a resolver can take: lookups would go to the uplink's server beside the tunnel.
        {"none usable",
         {"0.0.0.0", "fe80::1", "224.0.0.251", "127.0.0.1", "255.255.255.255", "::"},
         {},
         "",
         "the VPN server pushed no DNS server this machine can use; ask its administrator for one "
         "inside the tunnel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = settings();
        s.dns->servers = c.servers;
        std::vector<std::string> notices;
        configurator->onNotice([&](const std::string& text) { notices.push_back(text); });
        if (c.resolved.empty()) {
            try {
                configurator->apply(s);
                ADD_FAILURE() << "connected with no DNS server it can reach";
            } catch (const net::UnusableSettings& e) {
                // The server's to mend: the member is told so, not to restart this machine's service.
                EXPECT_EQ(e.what(), c.error);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "told as this machine's failure: " << e.what();
            }
            EXPECT_EQ(routes(), before);
            std::ifstream in(resolver);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "nameserver 192.0.2.53\n");
            continue;
        }
        configurator->apply(s);
        const auto now = routes();
        for (const auto& route : c.hostRoutes) {
            EXPECT_TRUE(now.count(route)) << route;
            EXPECT_EQ(wayTo(route.substr(0, route.find(' '))), "tun-test") << route;
        }
        std::ifstream in(resolver);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(c.resolved), std::string::npos) << text;
        const bool leftOut = c.hostRoutes.size() < c.servers.size();
        EXPECT_EQ(notices.size(), leftOut ? 1u : 0u);
        configurator->revert();
        EXPECT_EQ(routes(), before);
    }
}

// A DNS server the tunnel carries keeps a route of its own on the tunnel's device: a LAN joined
// later, or a route root adds, that covers it never takes its lookups outside, where the DNS filter
// would refuse them.
TEST_F(NetworkConfiguratorTest, ADnsServerStaysInTheTunnelWhateverRouteCoversItLater) {
    struct Case {
        const char* name;
        std::vector<std::string> step;
    };
    for (const auto& c : std::vector<Case>{
             {"a LAN joined later", {"addr", "add", "192.168.77.10/24", "dev", "eth-test"}},
             {"a route root adds", {"route", "add", "192.168.0.0/16", "via", "192.0.2.1"}},
         }) {
        SCOPED_TRACE(c.name);
        auto s = settings();
        s.dns->servers = {"192.168.77.53"};
        configurator->apply(s);
        EXPECT_EQ(way("192.168.77.53"), "tun-test");
        ASSERT_TRUE(net::test::ipOk(c.step));
        EXPECT_EQ(way("192.168.77.53"), "tun-test");
        EXPECT_EQ(way("192.168.77.54"),
                  "eth-test" + std::string(c.step[0] == "route" ? " via 192.0.2.1" : ""))
            << "the rest of it is the member's";
        configurator->revert();
        auto undo = c.step;
        undo[1] = "del";
        ASSERT_TRUE(net::test::ipOk(undo));
    }
}

TEST(PrefixLength, OfMasks) {
    EXPECT_EQ(net::prefixLengthOfMask("0.0.0.0"), 0);
    EXPECT_EQ(net::prefixLengthOfMask("255.255.255.0"), 24);
    EXPECT_EQ(net::prefixLengthOfMask("255.255.255.255"), 32);
    EXPECT_EQ(net::prefixLengthOfMask("255.254.0.0"), 15);
    EXPECT_THROW(net::prefixLengthOfMask("255.0.255.0"), std::invalid_argument);
    EXPECT_THROW(net::prefixLengthOfMask("nonsense"), std::invalid_argument);
}

} // namespace

namespace {
// Refuses to save (the one write that lists every change, the resolver's too), as a full disk
// would.
class FailingRecord : public net::NetworkRecord {
public:
    void save(const net::AppliedNetwork&) override {
        ++saves;
        throw std::runtime_error("disk full");
    }
    void remove() override { ++removals; }
    int saves = 0;
    int removals = 0;
};
} // namespace

TEST_F(NetworkConfiguratorTest, AChangeThatCannotBeRecordedIsNotMadeAndTheRestIsTakenOut) {
    auto record = std::make_unique<FailingRecord>();
    auto* failing = record.get();
    net::LinuxNetworkConfigurator recorded(std::make_unique<net::ResolvConfDnsConfigurator>(resolver),
                                           std::move(record));
    EXPECT_THROW(recorded.apply(settings()), std::runtime_error);
    EXPECT_EQ(routes(), before);
    EXPECT_EQ(addresses("tun-test"), "");
    EXPECT_GE(failing->removals, 1);
    std::ifstream in(resolver);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "nameserver 192.0.2.53\n");
}

namespace {

// The kernel's table, with another program's change made between our look and our add.
class RacedTable : public net::RoutingTable {
public:
    explicit RacedTable(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}
    std::optional<net::RouteVia> routeTo(const std::string& address, bool ipv6) override {
        return kernel_.routeTo(address, ipv6);
    }
    std::set<std::string> routedPrefixes(bool ipv6) override { return kernel_.routedPrefixes(ipv6); }
    std::set<std::string> tunnelTablePrefixes(bool ipv6) override {
        return kernel_.tunnelTablePrefixes(ipv6);
    }
    std::vector<size_t> add(const std::optional<net::LinkUp>& link,
                            const std::vector<net::Addition>& additions) override {
        if (auto meanwhile = std::exchange(meanwhile_, nullptr)) meanwhile();
        return kernel_.add(link, additions);
    }
    void remove(const std::vector<net::AppliedNetwork::Change>& changes) override { kernel_.remove(changes); }

private:
    net::RtnetlinkRoutingTable kernel_;
    std::function<void()> meanwhile_;
};

class LastRecord : public net::NetworkRecord {
public:
    explicit LastRecord(net::AppliedNetwork& last) : last_(last) {}
    void save(const net::AppliedNetwork& applied) override { last_ = applied; }
    void remove() override { last_ = {}; }

private:
    net::AppliedNetwork& last_;
};

} // namespace

// Another program adds a route and an address of ours between our look and our add: the kernel
// refuses ours, theirs stay as they are, and neither is ours to take out, not even after a crash.
TEST_F(NetworkConfiguratorTest, WhatAppearsBetweenTheLookAndTheAddIsLeftAsItIs) {
    RacedTable table([] {
        ASSERT_TRUE(
            net::test::ipOk({"route", "add", "172.16.0.0/12", "via", "192.0.2.1", "proto", "static"}));
        ASSERT_TRUE(net::test::ipOk({"addr", "add", "10.8.0.2/24", "dev", "tun-test"}));
    });
    net::AppliedNetwork recorded;
    net::LinuxNetworkConfigurator raced(table, std::make_unique<net::ResolvConfDnsConfigurator>(resolver),
                                        std::make_unique<LastRecord>(recorded));
    std::vector<std::string> notices;
    raced.onNotice([&](const std::string& text) { notices.push_back(text); });
    raced.apply(settings());

    EXPECT_TRUE(routes().count("172.16.0.0/12 eth-test via 192.0.2.1"));
    EXPECT_FALSE(routes().count("172.16.0.0/12 tun-test"));
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const std::string& n) { return n.find("it was there already") != n.npos; }),
              2);
    for (const auto& change : recorded.changes)
        EXPECT_TRUE(change.prefix != "172.16.0.0/12" && change.prefix != "10.8.0.2/24") << change.prefix;

    raced.revert();
    EXPECT_TRUE(routes().count("172.16.0.0/12 eth-test via 192.0.2.1"));
    EXPECT_EQ(addresses("tun-test"), "10.8.0.2/24 ");
}

namespace {

// The kernel's table, noting what is taken out of it.
class WatchedTable : public net::RoutingTable {
public:
    std::optional<net::RouteVia> routeTo(const std::string& address, bool ipv6) override {
        return kernel_.routeTo(address, ipv6);
    }
    std::set<std::string> routedPrefixes(bool ipv6) override { return kernel_.routedPrefixes(ipv6); }
    std::set<std::string> tunnelTablePrefixes(bool ipv6) override {
        return kernel_.tunnelTablePrefixes(ipv6);
    }
    std::vector<size_t> add(const std::optional<net::LinkUp>& link,
                            const std::vector<net::Addition>& additions) override {
        return kernel_.add(link, additions);
    }
    void remove(const std::vector<net::AppliedNetwork::Change>& changes) override {
        for (const auto& change : changes)
            removed.push_back(change.prefix);
        kernel_.remove(changes);
    }
    std::vector<std::string> removed;

private:
    net::RtnetlinkRoutingTable kernel_;
};

// The resolver file, noting each call: "apply SERVER..." or "revert".
class WatchedDns : public net::DnsConfigurator {
public:
    WatchedDns(const std::string& path, std::vector<std::string>& calls) : file_(path), calls_(calls) {}
    void apply(const std::string& interfaceName, const net::DNSSettings& dns) override {
        std::string call = "apply";
        for (const auto& server : dns.servers)
            call += " " + server;
        calls_.push_back(call);
        file_.apply(interfaceName, dns);
    }
    void revert() override {
        calls_.push_back("revert");
        file_.revert();
    }
    net::AppliedNetwork::Dns::Via via() const override { return file_.via(); }
    void adopt(const std::string& interfaceName) override { file_.adopt(interfaceName); }

private:
    net::ResolvConfDnsConfigurator file_;
    std::vector<std::string>& calls_;
};

} // namespace

// A reconnect puts the same tunnel's settings over those in place: the resolver gets the new
// servers straight over the old ones (never the machine's own between them), a route both hold is
// never taken out, and only what the new settings no longer hold goes, from the record too.
TEST_F(NetworkConfiguratorTest, TheSameTunnelAppliedAgainTakesOutOnlyWhatItNoLongerHolds) {
    WatchedTable table;
    std::vector<std::string> calls;
    net::AppliedNetwork recorded;
    net::LinuxNetworkConfigurator tunnel(table, std::make_unique<WatchedDns>(resolver, calls),
                                         std::make_unique<LastRecord>(recorded));
    auto first = settings();
    first.dns->servers = {"10.8.0.1", "192.0.2.77", "192.0.2.78"};
    tunnel.apply(first);
    ASSERT_TRUE(routes().count("192.0.2.78 tun-test"));
    calls.clear();

    auto second = settings();
    second.ipv4->includedRoutes = {net::IPv4Route::defaultRoute()};
    second.dns->servers = {"10.8.0.9", "192.0.2.77"};
    tunnel.apply(second);
    EXPECT_EQ(calls, (std::vector<std::string>{"apply 10.8.0.9 192.0.2.77"}));
    std::sort(table.removed.begin(), table.removed.end());
    EXPECT_EQ(table.removed, (std::vector<std::string>{"10.8.0.1/32", "172.16.0.0/12", "192.0.2.78/32"}));
    const auto now = routes();
    EXPECT_TRUE(now.count("192.0.2.77 tun-test"));
    EXPECT_EQ(tunnelTable(), (std::set<std::string>{"default tun-test", "throw 198.51.100.7",
                                                    "throw 203.0.113.0/24", "unreachable default"}));
    EXPECT_FALSE(now.count("172.16.0.0/12 tun-test"));
    EXPECT_FALSE(now.count("192.0.2.78 tun-test"));
    EXPECT_EQ(addresses("tun-test"), "10.8.0.2/24 ");
    std::ifstream in(resolver);
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(in)), {}).find("nameserver 10.8.0.9\n"),
              std::string::npos);
    // Listed once each, as a later process would take them out.
    std::set<std::string> listed;
    for (const auto& change : recorded.changes)
        EXPECT_TRUE(listed.insert(change.prefix + " " + change.device).second) << change.prefix;
    EXPECT_EQ(listed.size(), 8u);
    EXPECT_FALSE(listed.count("172.16.0.0/12 tun-test"));

    tunnel.revert();
    EXPECT_EQ(routes(), before);
    EXPECT_EQ(addresses("tun-test"), "");
    EXPECT_TRUE(recorded.empty());
    std::ifstream restored(resolver);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(restored)), {}), "nameserver 192.0.2.53\n");
}

// The same tunnel applied again, with DNS servers or without, either time: nothing is taken out
// first, and the resolver holds the last servers given, or the machine's own once none are; a
// re-apply the resolver cannot take keeps the earlier servers until the tunnel's revert.
TEST_F(NetworkConfiguratorTest, AppliedAgainWithAndWithoutDnsNothingIsRevertedFirst) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> first, second; // none: no DNS settings
        std::string resolver;                                  // after the second; empty: refused
    };
    const std::string machine = "nameserver 192.0.2.53\n";
    const std::vector<Case> cases{
        {"without, then without", std::nullopt, std::nullopt, machine},
        {"without, then with", std::nullopt, std::vector<std::string>{"10.8.0.1"}, "nameserver 10.8.0.1\n"},
        {"with, then without", std::vector<std::string>{"10.8.0.1"}, std::nullopt, machine},
        {"with, then others", std::vector<std::string>{"10.8.0.1"}, std::vector<std::string>{"10.8.0.9"},
         "nameserver 10.8.0.9\n"},
        {"with, then none usable", std::vector<std::string>{"10.8.0.1"},
         std::vector<std::string>{"127.0.0.1"}, ""},
    };
    const auto resolverText = [&] {
        std::ifstream in(resolver);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedTable table;
        std::vector<std::string> calls;
        net::LinuxNetworkConfigurator tunnel(table, std::make_unique<WatchedDns>(resolver, calls));
        const auto with = [&](const std::optional<std::vector<std::string>>& servers) {
            auto s = settings();
            s.dns.reset();
            if (servers) s.dns = net::DNSSettings{*servers, {}, std::vector<std::string>{""}};
            return s;
        };
        tunnel.apply(with(c.first));
        const std::string held = resolverText();
        if (c.resolver.empty()) {
            EXPECT_THROW(tunnel.apply(with(c.second)), std::runtime_error);
            EXPECT_EQ(resolverText(), held) << "the earlier servers went before the tunnel ended";
        } else {
            tunnel.apply(with(c.second));
            EXPECT_NE(resolverText().find(c.resolver), std::string::npos) << resolverText();
        }
        // The DNS server's own route goes once the next servers are in place.
        for (const auto& removed : table.removed)
            EXPECT_EQ(removed, "10.8.0.1/32") << "taken out first";
        EXPECT_EQ(way("8.8.8.8"), "tun-test");
        tunnel.revert();
        EXPECT_EQ(resolverText(), machine);
        EXPECT_EQ(routes(), before);
    }
}

// After the connect, other programs route the tunnel's prefixes on its device too, each with its
// own protocol (every one iproute2 names; IPv4's ahead of ours): the disconnect takes out ours alone.
TEST_F(NetworkConfiguratorTest, SamePrefixRoutesOfOtherProtocolsOutliveTheDisconnect) {
    // The protocols of the routes to a prefix, as `ip` names them.
    const auto protocols = [](const char* family, const char* prefix) {
        std::multiset<std::string> out;
        for (const auto& r : nlohmann::json::parse(routeTable(family), nullptr, false))
            // The unreachable one of ours behind a split family's route is not one of these.
            if (r.value("dst", "") == prefix && r.value("type", "unicast") == "unicast")
                out.insert(r.value("protocol", ""));
        return out;
    };
    // Theirs too, so that the device keeps an IPv4 address (the kernel drops a device's IPv4
    // routes with its last one).
    ASSERT_TRUE(net::test::ipOk({"addr", "add", "10.77.0.1/32", "dev", "tun-test"}));
    auto s = settings();
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"fd42:203::", 64}}, {}};
    configurator->apply(s);
    const auto ours4 = protocols("-4", "172.16.0.0/12"), ours6 = protocols("-6", "fd42:203::/64");
    ASSERT_EQ(ours4.size(), 1u);
    ASSERT_EQ(ours6.size(), 1u);

    const std::vector<std::string> named = {"2",  "3",  "4",  "8",  "9",  "10",  "11",  "12",  "13",  "14",
                                            "15", "16", "18", "42", "99", "186", "187", "188", "189", "192"};
    for (size_t i = 0; i < named.size(); ++i) {
        ASSERT_TRUE(
            net::test::ipOk({"route", "prepend", "172.16.0.0/12", "dev", "tun-test", "proto", named[i]}))
            << named[i];
        ASSERT_TRUE(net::test::ipOk({"-6", "route", "add", "fd42:203::/64", "dev", "tun-test", "proto",
                                     named[i], "metric", std::to_string(100 + i)}))
            << named[i];
    }
    auto theirs4 = protocols("-4", "172.16.0.0/12"), theirs6 = protocols("-6", "fd42:203::/64");
    theirs4.erase(theirs4.find(*ours4.begin()));
    theirs6.erase(theirs6.find(*ours6.begin()));
    configurator->revert();
    EXPECT_EQ(protocols("-4", "172.16.0.0/12"), theirs4);
    EXPECT_EQ(protocols("-6", "fd42:203::/64"), theirs6);
}

// openvpn opens its device again (the server's settings changed, a restart of its own): the kernel
// takes the device's routes with it, and until the provider applies the settings again, the
// tunnel's table refuses the member's packets; the server, the exclusions and the LAN keep their way.
TEST_F(NetworkConfiguratorTest, WhileTheTunnelsDeviceIsGoneNothingTakesTheUplink) {
    ASSERT_TRUE(net::test::ipOk({"-6", "addr", "add", "2001:db8:1::10/64", "dev", "eth-test", "nodad"}));
    ASSERT_TRUE(net::test::ipOk({"-6", "route", "add", "default", "via", "2001:db8:1::1"}));
    auto s = settings();
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {{"2001:db8:5::", 48}}};
    configurator->exemptOwner(4242);
    configurator->apply(s);
    EXPECT_EQ(tunnelTable("-6"),
              (std::set<std::string>{"default tun-test", "throw 2001:db8:5::/48", "unreachable default"}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first device" : "device opened again");
        ASSERT_TRUE(net::test::ipOk({"link", "del", "tun-test"}));
        EXPECT_EQ(way("8.8.8.8"), "none");
        EXPECT_EQ(way("172.16.0.9"), "none") << "a pushed route of the main table";
        EXPECT_EQ(way("2001:4860::8888"), "none");
        EXPECT_EQ(way("198.51.100.7"), "eth-test via 192.0.2.1");
        EXPECT_EQ(way("203.0.113.9"), "eth-test via 192.0.2.1") << "the exclusion";
        EXPECT_EQ(way("2001:db8:5::9"), "eth-test via 2001:db8:1::1") << "the IPv6 exclusion";
        EXPECT_EQ(way("192.0.2.44"), "eth-test") << "the member's LAN";
        EXPECT_EQ(way("8.8.8.8", "4242"), "eth-test via 192.0.2.1") << "openvpn's own sockets";
        ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
        configurator->apply(s);
        EXPECT_EQ(way("8.8.8.8"), "tun-test");
        EXPECT_EQ(way("2001:4860::8888"), "tun-test");
    }
    configurator->revert();
    EXPECT_TRUE(tunnelTable().empty());
    EXPECT_TRUE(tunnelTable("-6").empty());
    EXPECT_EQ(way("8.8.8.8"), "eth-test via 192.0.2.1");
}

// Another program's route in the tunnel's table would carry the member's traffic beside the
// tunnel: the connect is refused with the reason, whether the route was there before the look or
// appeared between the look and the add, and it stays as it was, with nothing of ours left.
TEST_F(NetworkConfiguratorTest, ATunnelTableAnotherProgramUsesRefusesTheConnect) {
    const std::string table = std::to_string(net::kTunnelTable);
    struct Case {
        const char* name;
        std::vector<std::string> theirs;
        bool raced;
    };
    const std::vector<Case> cases{
        {"their default", {"route", "add", "default", "via", "192.0.2.1", "table", table}, false},
        {"their network", {"route", "add", "10.0.0.0/8", "via", "192.0.2.1", "table", table}, false},
        {"their IPv6 route", {"-6", "route", "add", "unreachable", "2001:db8::/32", "table", table}, false},
        {"their default, between the look and the add",
         {"route", "add", "default", "via", "192.0.2.1", "table", table},
         true},
    };
    const std::string rulesBefore = rules();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RacedTable raced([&] {
            if (c.raced) {
                ASSERT_TRUE(net::test::ipOk(c.theirs));
            }
        });
        if (!c.raced) {
            ASSERT_TRUE(net::test::ipOk(c.theirs));
        }
        const auto theirs4 = tunnelTable(), theirs6 = tunnelTable("-6");
        net::LinuxNetworkConfigurator tunnel(raced,
                                             std::make_unique<net::ResolvConfDnsConfigurator>(resolver));
        try {
            tunnel.apply(settings());
            ADD_FAILURE() << "connected through another program's table";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another program uses the routing table " + table),
                      std::string::npos)
                << e.what();
        }
        if (c.raced) {
            EXPECT_EQ(tunnelTable(), (std::set<std::string>{"default eth-test"}));
        } else {
            EXPECT_EQ(tunnelTable(), theirs4);
            EXPECT_EQ(tunnelTable("-6"), theirs6);
        }
        EXPECT_EQ(routes(), before);
        EXPECT_EQ(rules(), rulesBefore);
        std::ifstream in(resolver);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "nameserver 192.0.2.53\n");
        auto undo = c.theirs;
        undo[c.theirs[0] == "-6" ? 2 : 1] = "del";
        ASSERT_TRUE(net::test::ipOk(undo));
    }
    // Emptied, it is ours again.
    configurator->apply(settings());
    EXPECT_EQ(way("8.8.8.8"), "tun-test");
}

// A server that pushes its own address as an exclusion (a common belt-and-braces push), or one
// exclusion or route twice, asks for the same route again: it connects, with each once.
TEST_F(NetworkConfiguratorTest, TheSameExclusionOrRoutePushedTwiceConnects) {
    const struct {
        const char* name;
        std::vector<net::IPv4Route> excluded;
        std::vector<net::IPv4Route> included;
    } rows[] = {
        {"the server as an exclusion", {{"198.51.100.7", "255.255.255.255", std::nullopt}}, {}},
        {"an exclusion twice",
         {{"10.60.0.0", "255.255.0.0", std::nullopt}, {"10.60.0.0", "255.255.0.0", std::nullopt}},
         {}},
        {"a route twice",
         {},
         {{"172.20.0.0", "255.255.0.0", std::nullopt}, {"172.20.0.0", "255.255.0.0", std::nullopt}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = settings();
        s.ipv4->excludedRoutes = row.excluded;
        for (const auto& route : row.included)
            s.ipv4->includedRoutes.push_back(route);
        ASSERT_NO_THROW(configurator->apply(s));
        EXPECT_EQ(way("8.8.8.8"), "tun-test");
        EXPECT_EQ(way("198.51.100.7"), "eth-test via 192.0.2.1");
        if (!row.excluded.empty()) {
            EXPECT_EQ(way(row.excluded[0].destination), "eth-test via 192.0.2.1");
        }
        // Applied again (a reconnect), it holds as it was.
        ASSERT_NO_THROW(configurator->apply(s));
        EXPECT_EQ(way("8.8.8.8"), "tun-test");
        configurator->revert();
        EXPECT_TRUE(tunnelTable().empty());
        EXPECT_EQ(routes(), before);
    }
}

// A split family's pushed routes live in the main table: behind each, an unreachable one, so that
// with the tunnel's device gone (openvpn's restart, `ip link del`) nothing of it takes the uplink.
TEST_F(NetworkConfiguratorTest, ASplitTunnelsRoutesRefuseWhatTheyCarriedWhileTheDeviceIsGone) {
    ASSERT_TRUE(net::test::ipOk({"-6", "addr", "add", "2001:db8:1::10/64", "dev", "eth-test", "nodad"}));
    ASSERT_TRUE(net::test::ipOk({"-6", "route", "add", "default", "via", "2001:db8:1::1"}));
    auto s = settings();
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"fd42:203::", 64}}, {}};
    configurator->apply(s);
    EXPECT_EQ(way("fd42:203::9"), "tun-test");
    ASSERT_TRUE(net::test::ipOk({"link", "del", "tun-test"}));
    EXPECT_EQ(way("fd42:203::9"), "none") << "the split IPv6 route's traffic";
    EXPECT_EQ(way("2001:4860::8888"), "eth-test via 2001:db8:1::1") << "the rest stays the uplink's";
    ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
    configurator->apply(s);
    EXPECT_EQ(way("fd42:203::9"), "tun-test");
    configurator->revert();
    EXPECT_EQ(way("fd42:203::9"), "eth-test via 2001:db8:1::1");
    EXPECT_EQ(routeTable("-6").find("unreachable"), std::string::npos) << routeTable("-6");
}
