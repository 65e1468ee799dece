#include "platform/net/NetworkConfigurator.h"
#include "platform/net/TableHold.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
           ip({"-6", "route", "show", "table", "30315"}) + ip({"-4", "route", "show", "table", "220"});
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
        configurator = std::make_unique<net::LinuxNetworkConfigurator>(
            std::make_unique<net::ResolvConfDnsConfigurator>(resolver));
        configurator->onNotice([this](const std::string& text) { heard.line(text); });
        net::TunnelNetworkSettings s;
        s.interfaceName = "tun-test";
        s.tunnelRemoteAddress = "198.51.100.7";
        net::IPv4Settings v4;
        v4.addresses = {"10.8.0.2"};
        v4.subnetMasks = {"255.255.255.0"};
        v4.includedRoutes = {net::IPv4Route::defaultRoute()};
        s.ipv4 = v4;
        s.ipv6 = net::IPv6Settings{{"fd00::2"}, {64}, {{"::", 0}}, {}};
        configurator->apply(s);
        configurator->hold([this](bool whole) { heard.whole(whole); });
        // charon's, as it makes them for an IKEv2 tunnel over the kernel's ESP.
        ASSERT_TRUE(net::test::ipOk({"rule", "add", "pref", "220", "table", "220"}));
        ASSERT_TRUE(net::test::ipOk({"route", "add", "10.99.0.0/16", "via", "192.0.2.1", "dev", "eth-test",
                                     "proto", "static", "src", "192.0.2.10", "table", "220"}));
        charon = std::make_unique<net::TableHold>(
            220, [this](const std::string& text) { heard.line(text); },
            [this](bool whole) { heard.whole(whole); });
    }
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

} // namespace
