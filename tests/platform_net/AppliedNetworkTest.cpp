#include "platform/net/AppliedNetwork.h"
#include "platform/net/NetworkConfigurator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vorka;
using nlohmann::json;

namespace {

json change(const std::string& kind, int family, const std::string& prefix, const std::string& device) {
    return {{"kind", kind}, {"family", family}, {"prefix", prefix}, {"device", device}};
}

TEST(AppliedNetwork, ARecordReadsBackAsItWasWritten) {
    net::AppliedNetwork applied;
    using Kind = net::AppliedNetwork::Change::Kind;
    applied.changes = {{Kind::route, false, "198.51.100.7/32", "eth0"},
                       {Kind::address, true, "fd00::2/64", "tun0"},
                       {Kind::route, true, "::/0", "tun0", true},
                       {Kind::exclusion, false, "198.51.100.7/32", ""},
                       {Kind::rule, false, "", "", false, 998},
                       {Kind::rule, true, "", ""},
                       {Kind::unreachable, true, "::/0", ""},
                       {Kind::unreachable, true, "fd42:203::/64", "", false, std::nullopt, true}};
    applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::resolved, "tun0", std::nullopt};
    EXPECT_EQ(net::appliedNetworkFromJson(json::parse(toJson(applied).dump())), applied);
    applied.guard = true;
    EXPECT_EQ(net::appliedNetworkFromJson(json::parse(toJson(applied).dump())), applied);
    // A record that holds only the guard still names something to take out.
    net::AppliedNetwork guardOnly;
    guardOnly.guard = true;
    EXPECT_FALSE(guardOnly.empty());
    // A table that names neither is refused, not taken for the tunnel's.
    json written = toJson(applied);
    written["changes"].back()["table"] = "local";
    EXPECT_THROW(net::appliedNetworkFromJson(written), std::invalid_argument);
}

// The SA of a tunnel without a device of its own, as the kernel numbers SAs: 32 bits, 0 for none.
TEST(TunnelNetworkSettings, AnIpsecSaIsReadBackAsWrittenOrRefused) {
    net::TunnelNetworkSettings settings;
    settings.interfaceName = "eth0";
    for (const std::uint32_t reqid : {1u, 4294967295u}) {
        settings.ipsecReqid = reqid;
        EXPECT_EQ(net::fromJson(json::parse(toJson(settings).dump())), settings);
    }
    for (const json& bad : {json(0), json(-1), json(4294967296u), json(1.5), json("7"), json::array({7})}) {
        SCOPED_TRACE(bad.dump());
        json written = toJson(settings);
        written["ipsecReqid"] = bad;
        EXPECT_THROW(net::fromJson(written), std::invalid_argument);
    }
}

// Whatever sits in the file, undoing runs `ip ... del <prefix> dev <device>` and nothing else:
// a value that is not plainly an address or a device name refuses the whole record.
TEST(AppliedNetwork, RefusesRecordsThatAreNotPlainAddressesAndDevices) {
    const std::vector<std::pair<const char*, json>> cases = {
        {"not an object", json::array()},
        {"no changes", json::object()},
        {"unknown kind", {{"changes", {change("exec", 4, "10.0.0.1/32", "tun0")}}}},
        {"family 5", {{"changes", {change("route", 5, "10.0.0.1/32", "tun0")}}}},
        {"family as text",
         {{"changes",
           {{{"kind", "route"}, {"family", "4"}, {"prefix", "10.0.0.1/32"}, {"device", "tun0"}}}}}},
        {"no length", {{"changes", {change("route", 4, "10.0.0.1", "tun0")}}}},
        {"length too long", {{"changes", {change("route", 4, "10.0.0.1/33", "tun0")}}}},
        {"trailing words", {{"changes", {change("route", 4, "10.0.0.1/32 via 1.2.3.4", "tun0")}}}},
        {"option", {{"changes", {change("route", 4, "-batch", "tun0")}}}},
        {"wrong family", {{"changes", {change("address", 4, "fd00::1/64", "tun0")}}}},
        {"path", {{"changes", {change("route", 4, "10.0.0.1/32", "../../etc")}}}},
        {"two words", {{"changes", {change("route", 4, "10.0.0.1/32", "tun0 table 5")}}}},
        {"long device", {{"changes", {change("route", 4, "10.0.0.1/32", "abcdefghijklmnop")}}}},
        {"empty device", {{"changes", {change("route", 4, "10.0.0.1/32", "")}}}},
        {"unknown table",
         {{"changes",
           {{{"kind", "route"},
             {"family", 4},
             {"prefix", "0.0.0.0/0"},
             {"device", "tun0"},
             {"table", "main"}}}}}},
        {"exclusion without a prefix", {{"changes", {{{"kind", "exclusion"}, {"family", 4}}}}}},
        {"negative exempt user", {{"changes", {{{"kind", "rule"}, {"family", 4}, {"exempt", -1}}}}}},
        {"exempt user as text", {{"changes", {{{"kind", "rule"}, {"family", 6}, {"exempt", "998"}}}}}},
        {"exempt user past 32 bits",
         {{"changes", {{{"kind", "rule"}, {"family", 4}, {"exempt", 4294967296u}}}}}},
        {"unknown resolver", {{"changes", json::array()}, {"dns", {{"via", "/bin/sh"}, {"link", "tun0"}}}}},
        {"resolver link", {{"changes", json::array()}, {"dns", {{"via", "resolved"}, {"link", "tun0;x"}}}}},
        {"guard as text", {{"changes", json::array()}, {"guard", "yes"}}},
    };
    for (const auto& [name, record] : cases)
        EXPECT_THROW(net::appliedNetworkFromJson(record), std::invalid_argument) << name;
}

// The servers resolved was given read back as written, and a record without them (an older
// vpnd's) as it always did; anything but plain addresses refuses the record, as the link's own do.
TEST(AppliedNetwork, TheTunnelsServersReadBackAsWrittenOrRefuseTheRecord) {
    net::AppliedNetwork applied;
    applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::resolved, "eth0",
                                           net::LinkDns{{"192.0.2.53"}, {}, true}};
    applied.dns->servers = std::vector<std::string>{"10.8.0.1", "fd00::53"};
    const json written = toJson(applied);
    EXPECT_EQ(net::appliedNetworkFromJson(json::parse(written.dump())), applied);
    json older = written;
    older["dns"].erase("servers");
    const auto read = net::appliedNetworkFromJson(older);
    ASSERT_TRUE(read.dns);
    EXPECT_EQ(read.dns->servers, std::nullopt);
    EXPECT_EQ(read.dns->before, applied.dns->before);

    const std::vector<std::pair<const char*, json>> cases = {
        {"not a list", "10.8.0.1"},
        {"null", nullptr},
        {"none", json::array()},
        {"a number", json::array({167772161})},
        {"more after a NUL", json::array({std::string("10.8.0.1\0x", 10)})},
        {"two in one", json::array({"10.8.0.1 6.6.6.6"})},
        {"a prefix", json::array({"10.8.0.0/24"})},
        {"a zone", json::array({"fe80::1%eth0"})},
        {"a name", json::array({"10.8.0.1", "dns.example"})},
    };
    for (const auto& [name, bad] : cases) {
        json record = written;
        record["dns"]["servers"] = bad;
        EXPECT_THROW(net::appliedNetworkFromJson(record), std::invalid_argument) << name;
    }
}

// Notes the resolver's calls beside the saves, as resolved would be driven.
class ScriptDns : public net::DnsConfigurator {
public:
    explicit ScriptDns(std::vector<std::string>& log) : log_(log) {}
    void apply(const std::string& interfaceName, const net::DNSSettings&) override {
        link_ = interfaceName;
        log_.push_back("dns " + interfaceName);
    }
    void revert() override {
        if (!link_.empty()) log_.push_back("dns revert " + link_);
        link_.clear();
    }
    net::AppliedNetwork::Dns::Via via() const override { return net::AppliedNetwork::Dns::Via::resolved; }
    void adopt(const std::string& interfaceName) override { link_ = interfaceName; }

private:
    std::vector<std::string>& log_;
    std::string link_;
};

// A change as the script table notes it: "0.0.0.0/0 dev tun0 table", "throw 198.51.100.7/32",
// "rules 4".
std::string described(const net::AppliedNetwork::Change& c) {
    using Kind = net::AppliedNetwork::Change::Kind;
    if (c.kind == Kind::exclusion) return "throw " + c.prefix;
    if (c.kind == Kind::unreachable) return "unreachable " + c.prefix;
    if (c.kind == Kind::rule)
        return std::string("rules ") + (c.ipv6 ? "6" : "4") +
               (c.exempt ? " but " + std::to_string(*c.exempt) : "");
    return c.prefix + " dev " + c.device + (c.tunnelTable ? " table" : "");
}

// Routes to everything through eth0's gateway, except to what is on eth0's link; notes every
// batch beside the saves. `routed` prefixes are there already; `appearing` ones appear between
// the look at the table and the batch.
class ScriptTable : public net::RoutingTable {
public:
    explicit ScriptTable(std::vector<std::string>& log) : log_(log) {}
    std::optional<net::RouteVia> routeTo(const std::string& address, bool ipv6) override {
        if (address.rfind("192.0.2.", 0) == 0) return net::RouteVia{std::nullopt, "eth0"};
        return net::RouteVia{ipv6 ? "fe80::1" : "192.0.2.1", "eth0"};
    }
    std::set<std::string> routedPrefixes(bool) override { return routed; }
    std::set<std::string> tunnelTablePrefixes(bool) override { return {}; }
    std::vector<size_t> add(const std::optional<net::LinkUp>& link,
                            const std::vector<net::Addition>& additions) override {
        if (link) log_.push_back("up " + link->device);
        std::vector<size_t> existing;
        for (size_t i = 0; i < additions.size(); ++i) {
            const auto& a = additions[i];
            if (appearing.count(a.change.prefix)) {
                existing.push_back(i);
                continue;
            }
            log_.push_back("add " + described(a.change) + (a.gateway ? " via " + *a.gateway : ""));
        }
        return existing;
    }
    std::set<std::string> routed;
    std::set<std::string> appearing;
    void remove(const std::vector<net::AppliedNetwork::Change>& changes) override {
        for (const auto& c : changes)
            log_.push_back("del " + described(c));
    }

private:
    std::vector<std::string>& log_;
};

class MemoryRecord : public net::NetworkRecord {
public:
    explicit MemoryRecord(std::vector<std::string>& log) : log_(log) {}
    void save(const net::AppliedNetwork& applied) override {
        saved = applied;
        log_.push_back("save " + toJson(applied).dump());
    }
    void remove() override {
        saved.reset();
        log_.push_back("remove");
    }
    std::optional<net::AppliedNetwork> saved;

private:
    std::vector<std::string>& log_;
};

// The record is the only thing a crash leaves: every change must be in it before it is made,
// and a configurator of a later process must take out exactly what it lists.
TEST(AppliedNetwork, EachChangeIsRecordedBeforeItIsMadeAndALaterProcessUndoesIt) {
    std::vector<std::string> log;
    ScriptTable table(log);
    auto record = std::make_unique<MemoryRecord>(log);
    auto* saved = record.get();
    net::LinuxNetworkConfigurator first(table, std::make_unique<ScriptDns>(log), std::move(record));
    first.exemptOwner(4242);
    net::TunnelNetworkSettings s;
    s.interfaceName = "tun0";
    s.tunnelRemoteAddress = "198.51.100.7";
    s.ipv4 = net::IPv4Settings{{"10.8.0.2"}, {"255.255.255.0"}, {net::IPv4Route::defaultRoute()}, {}};
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {}};
    s.dns = net::DNSSettings{{"10.8.0.1"}, {}, std::vector<std::string>{""}};
    first.apply(s);

    // Every addition, and resolved's first call, comes after a save that lists it.
    std::optional<net::AppliedNetwork> lastSaved;
    for (const auto& line : log) {
        if (line.rfind("save ", 0) == 0) {
            lastSaved = net::appliedNetworkFromJson(json::parse(line.substr(5)));
            continue;
        }
        if (line.rfind("add ", 0) == 0) {
            ASSERT_TRUE(lastSaved) << line;
            const bool listed = std::any_of(lastSaved->changes.begin(), lastSaved->changes.end(),
                                            [&](auto& c) { return line == "add " + described(c); });
            EXPECT_TRUE(listed) << line << " was made before it was recorded";
        }
        if (line.rfind("dns tun0", 0) == 0) {
            EXPECT_TRUE(lastSaved && lastSaved->dns) << line;
        }
    }
    ASSERT_TRUE(saved->saved);
    const net::AppliedNetwork left = *saved->saved;
    // Address, default, server thrown back, unreachable default, rules; v6 address, default,
    // unreachable default, rules; the DNS server, taken into the tunnel.
    EXPECT_EQ(left.changes.size(), 10u);
    ASSERT_TRUE(left.dns);
    EXPECT_EQ(left.dns->via, net::AppliedNetwork::Dns::Via::resolved);

    // The daemon died: a new one reads the record and takes everything out, newest first.
    std::vector<std::string> laterLog;
    ScriptTable laterTable(laterLog);
    auto laterRecord = std::make_unique<MemoryRecord>(laterLog);
    net::LinuxNetworkConfigurator second(laterTable, std::make_unique<ScriptDns>(laterLog),
                                         std::move(laterRecord));
    second.adopt(net::appliedNetworkFromJson(json::parse(toJson(left).dump())));
    second.revert();
    EXPECT_EQ(laterLog, (std::vector<std::string>{
                            "del 10.8.0.1/32 dev tun0",
                            "del rules 6 but 4242",
                            "del unreachable ::/0",
                            "del ::/0 dev tun0 table",
                            "del fd00::2/64 dev tun0",
                            "del rules 4 but 4242",
                            "del unreachable 0.0.0.0/0",
                            "del throw 198.51.100.7/32",
                            "del 0.0.0.0/0 dev tun0 table",
                            "del 10.8.0.2/24 dev tun0",
                            "dns revert tun0",
                            "remove",
                        }));
}

// resolved's servers are in the record only while the link carries them: saved once it does, and
// out of it before the link is given others, so that a later process never takes the tunnel's
// earlier servers for ones set since, nor the reverse.
TEST(AppliedNetwork, TheTunnelsServersAreRecordedOnlyWhileTheLinkCarriesThem) {
    std::vector<std::string> log;
    ScriptTable table(log);
    net::LinuxNetworkConfigurator network(table, std::make_unique<ScriptDns>(log),
                                          std::make_unique<MemoryRecord>(log));
    const std::vector<std::vector<std::string>> given = {{"10.8.0.1", "fd00::53"}, {"10.8.0.9"}};
    net::TunnelNetworkSettings s;
    s.interfaceName = "eth0";
    s.dns = net::DNSSettings{given[0], {}, std::vector<std::string>{""}};
    network.apply(s);
    s.dns->servers = given[1];
    network.applyInPlace(s);

    size_t applies = 0;
    std::optional<std::vector<std::string>> last;
    for (const auto& line : log) {
        if (line == "dns eth0") ++applies;
        if (line.rfind("save ", 0) != 0) continue;
        const auto saved = net::appliedNetworkFromJson(json::parse(line.substr(5)));
        ASSERT_TRUE(saved.dns);
        last = saved.dns->servers;
        if (!last) continue;
        ASSERT_GT(applies, 0u) << line << ": recorded before the link carried them";
        EXPECT_EQ(*last, given[applies - 1]) << line << ": recorded while the link carried others";
    }
    EXPECT_EQ(applies, 2u);
    EXPECT_EQ(last, given[1]);
}

// The server and the excluded routes are thrown out of the tunnel's table, back to the main one,
// where the family's default goes into the tunnel; so is an included route that holds either,
// which goes into that table. Nothing is looked up for them. A family whose default stays outside
// leaves them as they are.
TEST(AppliedNetwork, TheServerAndExclusionsAreThrownBackWhereTheTunnelsTableHoldsThem) {
    struct Case {
        const char* server;
        bool defaults;
        std::vector<std::string> added; // in order, addresses left out
    };
    const std::vector<Case> cases{
        {"198.51.100.7",
         true,
         {"0.0.0.0/0 dev tun0 table", "10.0.0.0/8 dev tun0 table", "172.16.0.0/12 dev tun0",
          "throw 10.9.0.0/16", "throw 198.51.100.7/32", "unreachable 0.0.0.0/0", "unreachable 10.0.0.0/8",
          "rules 4", "::/0 dev tun0 table", "throw 2001:db8:5::/48", "unreachable ::/0", "rules 6"}},
        {"2001:db8::7",
         true,
         {"0.0.0.0/0 dev tun0 table", "10.0.0.0/8 dev tun0 table", "172.16.0.0/12 dev tun0",
          "throw 10.9.0.0/16", "unreachable 0.0.0.0/0", "unreachable 10.0.0.0/8", "rules 4",
          "::/0 dev tun0 table", "throw 2001:db8:5::/48", "throw 2001:db8::7/128", "unreachable ::/0",
          "rules 6"}},
        {"10.1.2.3",
         false,
         {"10.0.0.0/8 dev tun0 table", "172.16.0.0/12 dev tun0", "throw 10.9.0.0/16", "throw 10.1.2.3/32",
          "unreachable 10.0.0.0/8", "rules 4"}},
        {"198.51.100.7",
         false,
         {"10.0.0.0/8 dev tun0 table", "172.16.0.0/12 dev tun0", "throw 10.9.0.0/16", "throw 198.51.100.7/32",
          "unreachable 10.0.0.0/8", "rules 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.defaults ? " with defaults" : ""));
        std::vector<std::string> log;
        ScriptTable table(log);
        net::LinuxNetworkConfigurator configurator(table, std::make_unique<ScriptDns>(log));
        net::TunnelNetworkSettings s;
        s.interfaceName = "tun0";
        s.tunnelRemoteAddress = c.server;
        s.ipv4 = net::IPv4Settings{
            {"10.8.0.2"},
            {"255.255.255.0"},
            {{"10.0.0.0", "255.0.0.0", std::nullopt}, {"172.16.0.0", "255.240.0.0", std::nullopt}},
            {{"10.9.0.0", "255.255.0.0", std::nullopt}}};
        s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {}, {{"2001:db8:5::", 48}}};
        if (c.defaults) {
            s.ipv4->includedRoutes.insert(s.ipv4->includedRoutes.begin(), net::IPv4Route::defaultRoute());
            s.ipv6->includedRoutes.push_back({"::", 0});
        }
        configurator.apply(s);
        std::vector<std::string> added;
        for (const auto& line : log)
            if (line.rfind("add ", 0) == 0 && line.find("/24 dev") == std::string::npos &&
                line.find("/64 dev") == std::string::npos)
                added.push_back(line.substr(4));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.find(" via ") != l.npos; }),
                  0)
            << "a way was looked up";
        configurator.revert();
    }
}

// A prefix the system routes already is neither added nor, on revert or after a crash, removed;
// nor is one the kernel says it has when the batch comes, whatever the look before said.
TEST(AppliedNetwork, WhatIsThereAlreadyIsNeitherRecordedNorRemoved) {
    std::vector<std::string> log;
    ScriptTable table(log);
    table.routed = {"203.0.113.0/24", "192.0.2.0/24", "fd42:203::/64"};
    table.appearing = {"172.16.0.0/12"};
    auto record = std::make_unique<MemoryRecord>(log);
    auto* saved = record.get();
    net::LinuxNetworkConfigurator configurator(table, std::make_unique<ScriptDns>(log), std::move(record));
    std::vector<std::string> notices;
    configurator.onNotice([&](const std::string& text) { notices.push_back(text); });
    net::TunnelNetworkSettings s;
    s.interfaceName = "tun0";
    s.tunnelRemoteAddress = "192.0.2.1";
    s.ipv4 = net::IPv4Settings{
        {"10.8.0.2"},
        {"255.255.255.0"},
        {{"172.16.0.0", "255.240.0.0", std::nullopt}},
        {{"203.0.113.0", "255.255.255.0", std::nullopt}, {"192.0.2.0", "255.255.255.0", std::nullopt}}};
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"fd42:0203::", 64}}, {}};
    configurator.apply(s);
    ASSERT_TRUE(saved->saved);
    std::vector<std::string> recorded;
    for (const auto& c : saved->saved->changes)
        recorded.push_back(c.prefix);
    EXPECT_EQ(recorded, (std::vector<std::string>{"10.8.0.2/24", "fd00::2/64"}));
    EXPECT_EQ(notices.size(), 2u);
    for (const auto& prefix : {"fd42:0203::/64", "172.16.0.0/12"})
        EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [&](const std::string& n) {
            return n.find(prefix) != std::string::npos;
        })) << prefix;

    log.clear();
    configurator.revert();
    EXPECT_EQ(log,
              (std::vector<std::string>{"del fd00::2/64 dev tun0", "del 10.8.0.2/24 dev tun0", "remove"}));
}

} // namespace
