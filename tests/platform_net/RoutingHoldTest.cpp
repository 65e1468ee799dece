#include "platform/clock/Clock.h"
#include "platform/net/NetworkConfigurator.h"
#include "platform/net/TableHold.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace vorka;
namespace fs = std::filesystem;

namespace {

std::string ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return net::ProcessCommandRunner().run(argv).output;
}

// The rules of both families and the routes of the tunnel's table and charon's, as `ip` lists them.
std::string routing() {
    return ip({"-4", "rule"}) + ip({"-6", "rule"}) + ip({"-4", "route", "show", "table", "30315"}) +
           ip({"-6", "route", "show", "table", "30315"}) + ip({"-4", "route", "show", "table", "220"}) +
           ip({"-6", "route", "show", "table", "220"}) + ip({"-4", "route", "show", "table", "main"});
}

template <class Condition> bool waitFor(Condition condition, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether `ip`'s listing soon holds each of `present` and none of `absent` (generously: the
// machine may be loaded).
bool routingBecomes(const std::vector<std::string>& present, const std::vector<std::string>& absent = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string now = routing();
        if (std::all_of(present.begin(), present.end(),
                        [&](const std::string& text) { return now.find(text) != std::string::npos; }) &&
            std::none_of(absent.begin(), absent.end(),
                         [&](const std::string& text) { return now.find(text) != std::string::npos; }))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// What the holds told and whether they said the routing is whole, as they tell it.
class Heard {
public:
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
        changed_.notify_all();
    }
    void whole(bool value) {
        std::lock_guard lock(mutex_);
        wholes_.push_back(value);
        changed_.notify_all();
    }
    // Waits for a line holding `text` after the first `from` (generously: the machine may be
    // loaded); the lines heard so far otherwise.
    bool waitLine(const std::string& text, size_t from = 0) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            for (size_t i = from; i < lines_.size(); ++i)
                if (lines_[i].find(text) != std::string::npos) return true;
            return false;
        });
    }
    bool waitWhole(bool value) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return !wholes_.empty() && wholes_.back() == value; });
    }
    bool neverBroken() {
        std::lock_guard lock(mutex_);
        return std::find(wholes_.begin(), wholes_.end(), false) == wholes_.end();
    }
    size_t lines() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    std::string all() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& line : lines_)
            out += line + "\n";
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<bool> wholes_;
};

class RoutingHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = net::test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
        resolver = fs::temp_directory_path() / ("vorka-hold-" + std::to_string(::getpid()) + ".conf");
        std::ofstream(resolver) << "nameserver 192.0.2.53\n";
        holdTunnel(true);
        // charon's, as it makes them for an IKEv2 tunnel over the kernel's ESP.
        ASSERT_TRUE(net::test::ipOk({"rule", "add", "pref", "220", "table", "220"}));
        ASSERT_TRUE(net::test::ipOk({"route", "add", "10.99.0.0/16", "via", "192.0.2.1", "dev", "eth-test",
                                     "proto", "static", "src", "192.0.2.10", "table", "220"}));
        // An IPv6 CHILD_SA of the same tunnel.
        ASSERT_TRUE(net::test::ipOk({"-6", "addr", "add", "fd00:99::10/64", "dev", "eth-test", "nodad"}));
        ASSERT_TRUE(net::test::ipOk({"-6", "rule", "add", "pref", "220", "table", "220"}));
        ASSERT_TRUE(net::test::ipOk({"-6", "route", "add", "fd99::/64", "dev", "eth-test", "proto", "static",
                                     "src", "fd00:99::10", "table", "220"}));
        charon = makeCharonHold();
    }
    // A tunnel on tun-test, held: IPv4's default, IPv6's too with `ipv6`, and a DNS server.
    void holdTunnel(bool ipv6) {
        configurator = std::make_unique<net::LinuxNetworkConfigurator>(
            std::make_unique<net::ResolvConfDnsConfigurator>(resolver));
        configurator->onNotice([this](const std::string& text) { heard.line(text); });
        configurator->apply(tunnel(ipv6));
        configurator->hold([this](bool whole) { heard.whole(whole); });
    }
    static net::TunnelNetworkSettings tunnel(bool ipv6) {
        net::TunnelNetworkSettings s;
        s.interfaceName = "tun-test";
        s.tunnelRemoteAddress = "198.51.100.7";
        net::IPv4Settings v4;
        v4.addresses = {"10.8.0.2"};
        v4.subnetMasks = {"255.255.255.0"};
        v4.includedRoutes = {net::IPv4Route::defaultRoute()};
        s.ipv4 = v4;
        if (ipv6) s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {}};
        s.dns = net::DNSSettings{{"10.8.0.1"}, {}, std::vector<std::string>{""}};
        return s;
    }
    std::unique_ptr<net::TableHold> makeCharonHold(net::TableHold::Own own = kOwn) {
        return std::make_unique<net::TableHold>(
            220, 220, std::move(own), [this](const std::string& text) { heard.line(text); },
            [this](bool whole) { heard.whole(whole); });
    }
    // The member's CHILD_SAs: its virtual IPs, and the prefixes it reaches.
    static inline const net::TableHold::Own kOwn{{"192.0.2.10", "fd00:99::10"},
                                                 {"10.99.0.0/16", "fd99::/48"}};
    void TearDown() override {
        charon.reset();
        configurator.reset();
        if (!resolver.empty()) fs::remove(resolver);
    }

    fs::path resolver;
    Heard heard;
    std::unique_ptr<net::LinuxNetworkConfigurator> configurator;
    std::unique_ptr<net::TableHold> charon;
};

// What another program (systemd-networkd at a reconfigure) removes of a tunnel's routing is made
// again at once, with a line in the log, and nothing else changes.
TEST_F(RoutingHoldTest, WhatAnotherProgramRemovesIsPutBackWithALogLine) {
    struct Row {
        const char* name;
        std::vector<std::string> removal;
        const char* told;   // in the log line
        const char* listed; // in `ip`'s listing once it is back
    };
    const std::vector<Row> rows{
        {"rule 32760",
         {"rule", "del", "pref", "32760"},
         "the IPv4 rules 32760 and 32761",
         "32760:\tfrom all lookup main suppress_prefixlength 0"},
        {"rule 32761",
         {"rule", "del", "pref", "32761"},
         "the IPv4 rules 32760 and 32761",
         "32761:\tfrom all lookup 30315"},
        {"the server's throw",
         {"route", "del", "throw", "198.51.100.7", "table", "30315"},
         "exclusion 198.51.100.7/32",
         "throw 198.51.100.7"},
        {"the table's default",
         {"route", "del", "default", "table", "30315"},
         "route 0.0.0.0/0 dev tun-test",
         "default dev tun-test"},
        {"IPv6 rule 32761",
         {"-6", "rule", "del", "pref", "32761"},
         "the IPv6 rules 32760 and 32761",
         "32761:\tfrom all lookup 30315"},
        {"IPv6 table's default",
         {"-6", "route", "del", "default", "table", "30315"},
         "route ::/0 dev tun-test",
         "default dev tun-test proto 86 metric 1024"},
        {"charon's rule",
         {"rule", "del", "pref", "220"},
         "rule 220 to table 220",
         "220:\tfrom all lookup 220"},
        {"charon's route",
         {"route", "del", "10.99.0.0/16", "table", "220"},
         "route 10.99.0.0/16 dev eth-test in table 220",
         "10.99.0.0/16 via 192.0.2.1 dev eth-test"},
        {"charon's IPv6 rule",
         {"-6", "rule", "del", "pref", "220"},
         "rule 220 to table 220 (IPv6)",
         "220:\tfrom all lookup 220"},
        {"charon's IPv6 route",
         {"-6", "route", "del", "fd99::/64", "table", "220"},
         "route fd99::/64 dev eth-test in table 220",
         "fd99::/64 dev eth-test proto 86 src fd00:99::10"},
        {"the DNS server's host route in the main table",
         {"route", "del", "10.8.0.1/32"},
         "route 10.8.0.1/32 dev tun-test",
         "10.8.0.1 dev tun-test proto 86"},
    };
    const std::string before = routing();
    for (const char* listed : {"32760:", "32761:", "throw 198.51.100.7", "default dev tun-test",
                               "220:\tfrom all lookup 220", "10.99.0.0/16 via 192.0.2.1"})
        ASSERT_NE(before.find(listed), std::string::npos) << listed << " in\n" << before;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t from = heard.lines();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(net::test::ipOk(row.removal));
        EXPECT_TRUE(heard.waitLine(std::string("put back what another program removed: ") + row.told, from))
            << heard.all();
        const auto took = std::chrono::steady_clock::now() - start;
        RecordProperty(row.name,
                       std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        const std::string now = routing();
        EXPECT_NE(now.find(row.listed), std::string::npos) << now;
    }
    EXPECT_EQ(heard.all().find("cannot put back"), std::string::npos) << heard.all();

    // Their own end is no removal to undo: the tunnel's rules and table go, and charon's route
    // made again goes with its hold, while charon's rule stays as charon keeps it.
    configurator->revert();
    configurator.reset();
    charon.reset();
    const std::string after = routing();
    for (const char* gone : {"32760:", "32761:", "30315", "10.99.0.0/16"})
        EXPECT_EQ(after.find(gone), std::string::npos) << gone << " in\n" << after;
    EXPECT_NE(after.find("220:\tfrom all lookup 220"), std::string::npos) << after;
}

// The tunnel's device gone, its default cannot be made again: the routing is not whole (the
// member hears "reasserting") until the device is back and all of it is made again.
TEST_F(RoutingHoldTest, WhatCannotBePutBackIsToldUntilItIsWholeAgain) {
    ASSERT_TRUE(net::test::ipOk({"link", "del", "tun-test"}));
    EXPECT_TRUE(heard.waitWhole(false));
    EXPECT_TRUE(heard.waitLine("cannot put back")) << heard.all();
    EXPECT_NE(heard.all().find("route 0.0.0.0/0 dev tun-test in the tunnel's table (cannot add"),
              std::string::npos)
        << heard.all();
    ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test", "up"}));
    EXPECT_TRUE(heard.waitWhole(true)) << heard.all();
    const std::string now = routing();
    EXPECT_NE(now.find("default dev tun-test"), std::string::npos) << now;
    EXPECT_NE(ip({"-4", "addr", "show", "dev", "tun-test"}).find("10.8.0.2/24"), std::string::npos);
}

// A program that removes in a loop gets its removals undone each time, and the log a bounded
// number of lines.
TEST_F(RoutingHoldTest, RemovalsInALoopAreUndoneWithoutFloodingTheLog) {
    const auto back = [] {
        // Each removal is undone, logged or not: waited for before the next.
        for (int tries = 0; tries < 2000; ++tries) {
            if (ip({"-4", "rule"}).find("32761:") != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    for (int i = 0; i < 3 * net::RoutingHold::kReportsPerMinute; ++i) {
        ASSERT_TRUE(net::test::ipOk({"rule", "del", "pref", "32761"}));
        ASSERT_TRUE(back());
    }
    EXPECT_LE(heard.lines(), static_cast<size_t>(net::RoutingHold::kReportsPerMinute)) << heard.all();
}

// Another program changes the tunnel's routing without removing anything: a route of ours replaced
// in place (no removal is told), or one of its own added to the tunnel's table (which is ours,
// claimed empty at the connect). Ours goes back over theirs, theirs goes from our table, with a
// log line; the member's traffic never keeps their way.
TEST_F(RoutingHoldTest, WhatAnotherProgramReplacesOrAddsIsUndone) {
    struct Row {
        const char* name;
        std::vector<std::string> change;
        const char* told;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows{
        {"the table's default replaced",
         {"route", "replace", "default", "via", "192.0.2.1", "dev", "eth-test", "table", "30315"},
         "put back what another program removed: route 0.0.0.0/0 dev tun-test",
         {"default dev tun-test proto 86"},
         {"default via 192.0.2.1 dev eth-test table"}},
        {"the DNS server's host route replaced",
         {"route", "replace", "10.8.0.1/32", "via", "192.0.2.1", "dev", "eth-test"},
         "put back what another program removed: route 10.8.0.1/32 dev tun-test",
         {"10.8.0.1 dev tun-test proto 86"},
         {"10.8.0.1 via 192.0.2.1"}},
        {"a more specific route added",
         {"route", "add", "10.77.0.0/16", "via", "192.0.2.1", "dev", "eth-test", "table", "30315"},
         "took out what another program put into the tunnel's table: route 10.77.0.0/16 dev eth-test",
         {"default dev tun-test proto 86"},
         {"10.77.0.0/16"}},
        {"a default prepended",
         {"route", "prepend", "default", "via", "192.0.2.1", "dev", "eth-test", "table", "30315"},
         "took out what another program put into the tunnel's table: route 0.0.0.0/0 dev eth-test",
         {"default dev tun-test proto 86"},
         {"default via 192.0.2.1 dev eth-test proto"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t from = heard.lines();
        ASSERT_TRUE(net::test::ipOk(row.change));
        EXPECT_TRUE(heard.waitLine(row.told, from)) << heard.all();
        EXPECT_TRUE(routingBecomes(row.present, row.absent)) << routing();
        EXPECT_EQ(ip({"-4", "route", "get", "8.8.8.8"}).find("eth-test"), std::string::npos);
    }
    EXPECT_EQ(heard.all().find("cannot put back"), std::string::npos) << heard.all();
    // Nothing of theirs outlives the tunnel: the next connect finds the table empty.
    configurator.reset();
    EXPECT_EQ(ip({"-4", "route", "show", "table", "30315"}), "");
}

// A device of the tunnel set down and up again by another program loses its IPv4 routes without
// a removal of their own: the link's change is heard and they are made again.
TEST_F(RoutingHoldTest, ADeviceSetDownAndUpIsRepaired) {
    // An IPv4 tunnel alone: nothing but the link's change tells of its routes' loss.
    configurator.reset();
    holdTunnel(false);
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test", "down"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test", "up"}));
    EXPECT_TRUE(routingBecomes({"default dev tun-test proto 86", "10.8.0.1 dev tun-test proto 86"}))
        << routing();
    EXPECT_TRUE(heard.waitWhole(true));
}

// What a later apply holds is held from that apply on, whatever the hold watched before it: a DNS
// server's route added in place, a tunnel applied again on another device whose routes go
// without a word of their own when it is set down.
TEST_F(RoutingHoldTest, WhatALaterApplyHoldsIsHeldFromThatApplyOn) {
    configurator.reset();
    holdTunnel(false);
    // The hold settled on what the first apply holds.
    size_t from = heard.lines();
    ASSERT_TRUE(net::test::ipOk({"route", "del", "10.8.0.1/32"}));
    ASSERT_TRUE(heard.waitLine("put back what another program removed: route 10.8.0.1/32", from))
        << heard.all();
    auto s = tunnel(false);
    s.dns->servers.push_back("10.8.0.9");
    configurator->applyInPlace(s);
    ASSERT_TRUE(routingBecomes({"10.8.0.9 dev tun-test proto 86"})) << routing();
    from = heard.lines();
    ASSERT_TRUE(net::test::ipOk({"route", "del", "10.8.0.9/32"}));
    EXPECT_TRUE(heard.waitLine("put back what another program removed: route 10.8.0.9/32 dev tun-test", from))
        << heard.all();

    ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test2", "mode", "tun"}));
    s.interfaceName = "tun-test2";
    configurator->apply(s);
    ASSERT_TRUE(routingBecomes({"default dev tun-test2 proto 86"}, {"tun-test "})) << routing();
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test2", "down"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test2", "up"}));
    EXPECT_TRUE(routingBecomes({"default dev tun-test2 proto 86", "10.8.0.9 dev tun-test2 proto 86"}))
        << routing();
}

// charon's table is shared by every connection of the same charon and moved by charon itself:
// only the member's own CHILD_SA's routes are held, its rule is made where it is missing, a new
// virtual IP is followed at once, and charon's own delete-then-add is never raced.
TEST_F(RoutingHoldTest, OnlyTheMembersOwnOfCharonsTableIsHeldAndCharonsMovesWin) {
    const auto charonSays = [](const std::vector<std::string>& lines) {
        // As charon does it: one after the other, a moment apart, the add refused if anything is
        // in its way.
        FILE* batch = ::popen("/usr/sbin/ip -batch -", "w");
        if (!batch) return false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(2ms);
            std::fputs((lines[i] + "\n").c_str(), batch);
            std::fflush(batch);
        }
        return ::pclose(batch) == 0;
    };

    SCOPED_TRACE("rule 220 gone before the CHILD_SA's up (a reconfigure while no tunnel was up)");
    charon.reset();
    ASSERT_TRUE(net::test::ipOk({"rule", "del", "pref", "220"}));
    ASSERT_TRUE(net::test::ipOk({"-6", "rule", "del", "pref", "220"}));
    charon = makeCharonHold();
    EXPECT_TRUE(routingBecomes({"220:\tfrom all lookup 220"})) << routing();
    EXPECT_TRUE(waitFor(
        [] {
            return ip({"-6", "rule"}).find("220:\tfrom all lookup 220") != std::string::npos;
        },
        20s));

    {
        SCOPED_TRACE("charon moves the member's route: delete, then add with a 2 ms gap");
        for (const char* gateway : {"192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5", "192.0.2.6"}) {
            EXPECT_TRUE(charonSays({"route del 10.99.0.0/16 table 220",
                                    std::string("route add 10.99.0.0/16 via ") + gateway +
                                        " dev eth-test proto static src 192.0.2.10 table 220"}))
                << "charon's add lost to a put-back";
            EXPECT_TRUE(
                routingBecomes({std::string("10.99.0.0/16 via ") + gateway}, {"proto 86 src 192.0.2.10"}))
                << routing();
        }
        // The route as charon moved it is what is held now, once a pass has read it: one that
        // puts back another of the member's routes, taken after the last move.
        ASSERT_TRUE(net::test::ipOk({"-6", "route", "del", "fd99::/64", "table", "220"}));
        EXPECT_TRUE(routingBecomes({"fd99::/64 dev eth-test proto 86"})) << routing();
        ASSERT_TRUE(net::test::ipOk({"route", "del", "10.99.0.0/16", "table", "220"}));
        EXPECT_TRUE(routingBecomes({"10.99.0.0/16 via 192.0.2.6 dev eth-test proto 86"})) << routing();
    }
    {
        SCOPED_TRACE("another connection's route ends");
        ASSERT_TRUE(net::test::ipOk({"addr", "add", "192.0.2.11/24", "dev", "eth-test"}));
        ASSERT_TRUE(net::test::ipOk({"route", "add", "10.98.0.0/16", "via", "192.0.2.1", "dev", "eth-test",
                                     "proto", "static", "src", "192.0.2.11", "table", "220"}));
        ASSERT_TRUE(net::test::ipOk({"route", "del", "10.98.0.0/16", "table", "220"}));
        ASSERT_TRUE(net::test::ipOk({"addr", "del", "192.0.2.11/24", "dev", "eth-test"}));
        // One of the member's own gone after it: once that is back, the other's was weighed too.
        ASSERT_TRUE(net::test::ipOk({"-6", "route", "del", "fd99::/64", "table", "220"}));
        EXPECT_TRUE(routingBecomes({"fd99::/64 dev eth-test proto 86"}, {"10.98.0.0/16"})) << routing();
    }
    {
        SCOPED_TRACE("a reauthentication brings a new virtual IP");
        // charon takes the old address (and the kernel the routes from it), then makes the new.
        ASSERT_TRUE(net::test::ipOk({"addr", "del", "192.0.2.10/24", "dev", "eth-test"}));
        ASSERT_TRUE(net::test::ipOk({"addr", "add", "192.0.2.12/24", "dev", "eth-test"}));
        ASSERT_TRUE(net::test::ipOk({"route", "add", "10.99.0.0/16", "via", "192.0.2.1", "dev", "eth-test",
                                     "proto", "static", "src", "192.0.2.12", "table", "220"}));
        charon->refresh({{"192.0.2.12", "fd00:99::10"}, {"10.99.0.0/16", "fd99::/48"}});
        ASSERT_TRUE(net::test::ipOk({"route", "del", "10.99.0.0/16", "table", "220"}));
        EXPECT_TRUE(routingBecomes({"10.99.0.0/16 via 192.0.2.1 dev eth-test proto 86 src 192.0.2.12"}))
            << routing();
    }
    EXPECT_EQ(heard.all().find("cannot put back"), std::string::npos) << heard.all();
    EXPECT_TRUE(heard.neverBroken()) << heard.all();
}

// A vpnd that stops with the tunnel up leaves charon's routes it put back for the next to hold;
// one whose tunnel ends takes them out.
TEST_F(RoutingHoldTest, AHoldLeftKeepsWhatItPutBack) {
    ASSERT_TRUE(net::test::ipOk({"route", "del", "10.99.0.0/16", "table", "220"}));
    ASSERT_TRUE(routingBecomes({"10.99.0.0/16 via 192.0.2.1 dev eth-test proto 86"})) << routing();
    charon->leave();
    charon.reset();
    EXPECT_NE(ip({"route", "show", "table", "220"}).find("10.99.0.0/16 via 192.0.2.1 dev eth-test proto 86"),
              std::string::npos);
    charon = makeCharonHold();
    charon.reset();
    EXPECT_EQ(ip({"route", "show", "table", "220"}).find("10.99.0.0/16"), std::string::npos);
}

// The tunnel ending lets go first: what goes then is no loss to tell, and a routing broken before
// is never told whole afterwards.
TEST_F(RoutingHoldTest, NothingIsToldOnceTheTunnelEnds) {
    ASSERT_TRUE(net::test::ipOk({"link", "del", "tun-test"}));
    ASSERT_TRUE(heard.waitWhole(false));
    configurator->release();
    const size_t from = heard.lines();
    ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test", "up"}));
    // Another change after it, to be sure the hold has weighed both.
    ASSERT_TRUE(net::test::ipOk({"route", "del", "10.99.0.0/16", "table", "220"}));
    ASSERT_TRUE(heard.waitLine("route 10.99.0.0/16", from));
    EXPECT_EQ(heard.all().find("whole again"), std::string::npos) << heard.all();
}

// A burst of lines and then quiet: the count of those left out is told once the minute is over,
// not only with some later line.
TEST(RoutingHoldLog, LinesLeftOutAreCountedOnceTheMinuteIsOver) {
    if (auto reason = net::test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
    ManualClock clock;
    Heard heard;
    std::atomic<int> passes{0};
    net::RoutingHold hold({[&] {
                               ++passes;
                               return net::Repair{{"rule " + std::to_string(passes.load())}, {}, {}, true};
                           },
                           [&](const std::string& text) { heard.line(text); },
                           {},
                           {}},
                          clock);
    const int lines = net::RoutingHold::kReportsPerMinute + 5;
    for (int i = 0; passes < lines + 1; ++i) {
        hold.poke();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitFor([&] { return heard.lines() == size_t(net::RoutingHold::kReportsPerMinute); }, 20s));
    clock.advance(std::chrono::minutes(1));
    EXPECT_TRUE(heard.waitLine("more lines about the tunnel's routing left out")) << heard.all();
}
} // namespace
