#include "platform/net/AppliedNetwork.h"
#include "platform/net/NetworkConfigurator.h"

#include <gtest/gtest.h>

using namespace vorka;
using nlohmann::json;
using Argv = std::vector<std::string>;

namespace {

json change(const std::string& kind, int family, const std::string& prefix, const std::string& device) {
    return {{"kind", kind}, {"family", family}, {"prefix", prefix}, {"device", device}};
}

TEST(AppliedNetwork, ARecordReadsBackAsItWasWritten) {
    net::AppliedNetwork applied;
    applied.changes = {{net::AppliedNetwork::Change::Kind::route, false, "198.51.100.7/32", "eth0"},
                       {net::AppliedNetwork::Change::Kind::address, true, "fd00::2/64", "tun0"}};
    applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::resolved, "tun0"};
    EXPECT_EQ(net::appliedNetworkFromJson(json::parse(toJson(applied).dump())), applied);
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
        {"unknown resolver", {{"changes", json::array()}, {"dns", {{"via", "/bin/sh"}, {"link", "tun0"}}}}},
        {"resolver link", {{"changes", json::array()}, {"dns", {{"via", "resolved"}, {"link", "tun0;x"}}}}},
    };
    for (const auto& [name, record] : cases)
        EXPECT_THROW(net::appliedNetworkFromJson(record), std::invalid_argument) << name;
}

// Answers `ip route get` with the physical link and gateway; notes every call beside the saves.
class ScriptRunner : public net::CommandRunner {
public:
    explicit ScriptRunner(std::vector<std::string>& log) : log_(log) {}
    net::CommandResult run(const Argv& argv) override {
        calls.push_back(argv);
        log_.push_back(net::joinArguments(argv));
        if (argv.size() > 4 && argv[4] == "get")
            return {0, R"([{"dst":"x","gateway":"192.0.2.1","dev":"eth0"}])"};
        return {0, ""};
    }
    std::vector<Argv> calls;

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
    ScriptRunner runner(log);
    auto record = std::make_unique<MemoryRecord>(log);
    auto* saved = record.get();
    net::LinuxNetworkConfigurator first(runner, std::make_unique<net::ResolvedDnsConfigurator>(runner),
                                        {"/usr/sbin/ip"}, std::move(record));
    net::TunnelNetworkSettings s;
    s.interfaceName = "tun0";
    s.tunnelRemoteAddress = "198.51.100.7";
    s.ipv4 = net::IPv4Settings{{"10.8.0.2"}, {"255.255.255.0"}, {net::IPv4Route::defaultRoute()}, {}};
    s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {}};
    s.dns = net::DNSSettings{{"10.8.0.1"}, {}, std::vector<std::string>{""}};
    first.apply(s);

    // Every `replace`, and resolved's first call, comes after a save that lists it.
    std::optional<net::AppliedNetwork> lastSaved;
    for (const auto& line : log) {
        if (line.rfind("save ", 0) == 0) {
            lastSaved = net::appliedNetworkFromJson(json::parse(line.substr(5)));
            continue;
        }
        if (line.find(" replace ") != std::string::npos && line.find("link set") == std::string::npos) {
            ASSERT_TRUE(lastSaved) << line;
            const bool listed =
                std::any_of(lastSaved->changes.begin(), lastSaved->changes.end(),
                            [&](auto& c) { return line.find(" " + c.prefix + " ") != std::string::npos; });
            EXPECT_TRUE(listed) << line << " was made before it was recorded";
        }
        if (line.find("resolvectl dns") != std::string::npos) {
            EXPECT_TRUE(lastSaved && lastSaved->dns) << line;
        }
    }
    ASSERT_TRUE(saved->saved);
    const net::AppliedNetwork left = *saved->saved;
    EXPECT_EQ(left.changes.size(), 7u); // server, address, two halves; v6 address, two halves
    ASSERT_TRUE(left.dns);
    EXPECT_EQ(left.dns->via, net::AppliedNetwork::Dns::Via::resolved);

    // The daemon died: a new one reads the record and takes everything out, newest first.
    std::vector<std::string> laterLog;
    ScriptRunner later(laterLog);
    auto laterRecord = std::make_unique<MemoryRecord>(laterLog);
    net::LinuxNetworkConfigurator second(later, std::make_unique<net::ResolvedDnsConfigurator>(later),
                                         {"/usr/sbin/ip"}, std::move(laterRecord));
    second.adopt(net::appliedNetworkFromJson(json::parse(toJson(left).dump())));
    second.revert();
    EXPECT_EQ(laterLog, (std::vector<std::string>{
                            "/usr/sbin/ip -6 route del 8000::/1 dev tun0",
                            "/usr/sbin/ip -6 route del ::/1 dev tun0",
                            "/usr/sbin/ip -6 addr del fd00::2/64 dev tun0",
                            "/usr/sbin/ip -4 route del 128.0.0.0/1 dev tun0",
                            "/usr/sbin/ip -4 route del 0.0.0.0/1 dev tun0",
                            "/usr/sbin/ip -4 addr del 10.8.0.2/24 dev tun0",
                            "/usr/sbin/ip -4 route del 198.51.100.7/32 dev eth0",
                            "/usr/bin/resolvectl revert tun0",
                            "remove",
                        }));
}

} // namespace
