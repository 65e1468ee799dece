#include "platform/net/RtnetlinkReachabilityTracker.h"

#include "platform/clock/Clock.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;
using namespace vorka;

namespace {

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = net::test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
        // The new link's carrier comes up a moment after the link itself; that is set-up, not a
        // change the tests should see.
        for (int i = 0; i < 150; ++i) {
            const auto link =
                net::ProcessCommandRunner().run({"/usr/sbin/ip", "-o", "link", "show", "eth-test"});
            if (link.output.find("state UP") != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(300ms);
        // The tracker's thread reads its starting point late, as on a loaded machine: what each
        // test changes right after the start is a change all the same.
        net::RtnetlinkReachabilityTracker::Options options{{"tun", "lo"}, 200ms};
        options.requested = [late = true](uint16_t, bool dump) mutable {
            if (dump && std::exchange(late, false)) std::this_thread::sleep_for(300ms);
        };
        tracker = std::make_unique<net::RtnetlinkReachabilityTracker>(std::move(options));
        tracker->startTracking([this](int status) {
            std::lock_guard lock(mutex);
            reports.push_back(status);
        });
    }
    // Waits for `count` reports (generously: the machine may be loaded), then one more quiet
    // spell in which a report too many would have come.
    std::vector<int> settled(std::size_t count) {
        for (int i = 0; i < 500 && reportCount() < count; ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(1200ms);
        std::lock_guard lock(mutex);
        return reports;
    }
    std::size_t reportCount() {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    // Runs several ip commands in one process, so that they land together however slowly the
    // machine starts processes.
    static bool ipBatch(const std::string& commands) {
        char path[] = "/tmp/vorka-ip-batch-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return false;
        ::close(fd);
        std::ofstream(path) << commands;
        const bool ok = net::test::ipOk({"-batch", path});
        ::unlink(path);
        return ok;
    }

    // This namespace's rtnetlink sockets that listen to groups (the tracker's): the bytes waiting
    // on them and the events the kernel dropped for want of room.
    struct Listening {
        long queued = 0;
        long dropped = 0;
    };
    static Listening listening() {
        std::ifstream table("/proc/self/net/netlink");
        std::string line;
        std::getline(table, line);
        Listening out;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string sk, groups, wmem, dump, locks;
            int protocol = -1;
            long pid = 0, rmem = 0, drops = 0;
            fields >> sk >> protocol >> pid >> groups >> rmem >> wmem >> dump >> locks >> drops;
            if (protocol != 0 || groups == "00000000") continue;
            out.queued += rmem;
            out.dropped += drops;
        }
        return out;
    }
    static long droppedEvents() { return listening().dropped; }
    static bool drained() {
        for (int i = 0; i < 500; ++i) {
            if (listening().queued == 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    static void waitForCarrier() {
        for (int i = 0; i < 250; ++i) {
            const auto link =
                net::ProcessCommandRunner().run({"/usr/sbin/ip", "-o", "link", "show", "eth-test"});
            if (link.output.find("LOWER_UP") != std::string::npos) return;
            std::this_thread::sleep_for(20ms);
        }
    }

    // A tracker whose calm passes only when the test moves `clock` on; it counts the dumps and
    // the route lookups it asks the kernel for.
    void startOnTheTestsClock(std::function<void(int)> report, const std::string& server = "") {
        net::RtnetlinkReachabilityTracker::Options options{{"tun", "lo"}, kCalm, &clock};
        options.requested = [this](uint16_t, bool dump) { ++(dump ? dumps : lookups); };
        tracker.reset();
        dumps = lookups = 0;
        tracker = std::make_unique<net::RtnetlinkReachabilityTracker>(std::move(options));
        tracker->setServer(server);
        tracker->startTracking(std::move(report));
    }
    void startOnTheTestsClock(const std::string& server = "") {
        startOnTheTestsClock(
            [this](int status) {
                std::lock_guard lock(mutex);
                reports.push_back(status);
            },
            server);
    }
    // Waits for the start's reading of the network: the links and the addresses, read whole.
    bool startRead() {
        for (int i = 0; i < 500 && dumps < 2; ++i)
            std::this_thread::sleep_for(20ms);
        return dumps == 2;
    }
    // Lets the calm pass, again and again, until `count` reports came (or a second of turns went
    // by); then a few more turns in which a report too many would have come.
    std::vector<int> calmed(std::size_t count) {
        for (int i = 0; i < 100 && reportCount() < count; ++i) {
            clock.advance(kCalm);
            std::this_thread::sleep_for(50ms);
        }
        for (int i = 0; i < 6; ++i) {
            clock.advance(kCalm);
            std::this_thread::sleep_for(50ms);
        }
        std::lock_guard lock(mutex);
        return reports;
    }
    // Waits, the clock standing still, for `count` reports.
    std::vector<int> heardAtOnce(std::size_t count) {
        for (int i = 0; i < 500 && reportCount() < count; ++i)
            std::this_thread::sleep_for(20ms);
        std::lock_guard lock(mutex);
        return reports;
    }

    static constexpr auto kCalm = 200ms;
    ManualClock clock{ManualClock::Mode::manual};
    std::atomic<int> dumps{0}, lookups{0};
    std::mutex mutex;
    std::vector<int> reports;
    std::unique_ptr<net::RtnetlinkReachabilityTracker> tracker;
};

TEST_F(TrackerTest, TheTunnelsOwnDevicesAndRoutesAreNoChange) {
    ASSERT_TRUE(net::test::ipOk({"tuntap", "add", "dev", "tun-test", "mode", "tun"}));
    ASSERT_TRUE(net::test::ipOk({"addr", "add", "10.8.0.2/24", "dev", "tun-test"}));
    ASSERT_TRUE(net::test::ipOk({"link", "set", "tun-test", "up"}));
    ASSERT_TRUE(net::test::ipOk({"route", "add", "0.0.0.0/1", "dev", "tun-test"}));
    ASSERT_TRUE(net::test::ipOk({"route", "add", "128.0.0.0/1", "dev", "tun-test"}));
    ASSERT_TRUE(net::test::ipOk({"route", "add", "198.51.100.7/32", "via", "192.0.2.1"}));
    ASSERT_TRUE(net::test::ipOk({"link", "del", "tun-test"}));
    EXPECT_TRUE(settled(0).empty());
}

// A flap ends in one report of the way out back; its loss, where the tracker read the network
// while the link was down, was told before it, once.
TEST_F(TrackerTest, AFlapOfThePhysicalLinkIsOneReport) {
    ASSERT_TRUE(ipBatch("link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n"));
    auto heard = settled(1);
    if (heard.size() == 2 && heard.front() == 0) heard.erase(heard.begin());
    EXPECT_EQ(heard, std::vector<int>{1});
    {
        std::lock_guard lock(mutex);
        reports = {1};
    }

    ASSERT_TRUE(net::test::ipOk({"route", "del", "default"}));
    EXPECT_EQ(settled(2), (std::vector<int>{1, 0})) << "no default route: not reachable";
    tracker->stopTracking();
    EXPECT_FALSE(tracker->isTracking());
}

// The uplink's address goes while its link stays up: the kernel drops the default route through
// it without an event of its own, and the network is gone all the same. Its return with the
// route is the network's return; a lease renewed (the same address, new lifetimes) and a second
// address on the tunnel's device are no change.
TEST_F(TrackerTest, TheUplinksAddressGoingAndComingBackIsAChange) {
    ASSERT_TRUE(net::test::ipOk({"addr", "del", "192.0.2.10/24", "dev", "eth-test"}));
    EXPECT_EQ(settled(1), std::vector<int>{0}) << "the address went unnoticed";

    ASSERT_TRUE(ipBatch("addr add 192.0.2.10/24 dev eth-test\nroute add default via 192.0.2.1\n"));
    EXPECT_EQ(settled(2), (std::vector<int>{0, 1}));

    ASSERT_TRUE(ipBatch("addr change 192.0.2.10/24 dev eth-test valid_lft 3600 preferred_lft 3600\n"
                        "tuntap add dev tun-test mode tun\naddr add 10.8.0.2/24 dev tun-test\n"
                        "addr add 10.8.0.3/24 dev tun-test\nlink del tun-test\n"));
    EXPECT_EQ(settled(2), (std::vector<int>{0, 1}));

    ASSERT_TRUE(net::test::ipOk({"addr", "add", "198.51.100.20/24", "dev", "eth-test"}));
    EXPECT_EQ(settled(3), (std::vector<int>{0, 1, 1})) << "a new address on the uplink";
}

// The tracker's socket overflows while its thread is held in a report: a burst of host routes
// fills it, and what follows is lost. Lost events are a change only when the network, read
// again once calm, is not what the last calm read; a flap shows in the link's carrier count, also
// when an event that is no change of its own comes once the socket has room again.
TEST_F(TrackerTest, LostEventsAreAChangeOnlyWhenTheNetworkReadAgainDiffers) {
    struct Case {
        const char* name;
        const char* meanwhile; // after the burst, while the socket is full
        const char* after;     // once the tracker has read what was kept
        std::vector<int> reports;
    };
    int round = 0;
    for (const auto& c :
         {Case{"routes only", "", "", {}}, Case{"the default route gone", "route del default\n", "", {0}},
          Case{"the link flapped",
               "link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n",
               "",
               {1}},
          Case{"the link flapped, and the MTUs changed once there was room",
               "link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n",
               "link set eth-test mtu 1400\nlink set eth-peer mtu 1400\n",
               {1}}}) {
        SCOPED_TRACE(c.name);
        ++round;
        tracker.reset();
        ASSERT_TRUE(ipBatch("route replace default via 192.0.2.1\n"));
        bool held = true;
        std::condition_variable release;
        {
            std::lock_guard lock(mutex);
            reports.clear();
        }
        startOnTheTestsClock([&](int status) {
            std::unique_lock lock(mutex);
            reports.push_back(status);
            release.wait(lock, [&] { return !held; });
        });
        const auto letGo = [&] {
            std::lock_guard lock(mutex);
            held = false;
            release.notify_all();
        };
        // Whatever ends the round, the tracker is let go and stopped before what it uses goes.
        struct End {
            std::function<void()> run;
            ~End() { run(); }
        } end{[&] {
            letGo();
            tracker->stopTracking();
        }};
        // A new address on the uplink: a change that keeps the way out.
        ASSERT_TRUE(ipBatch("addr add 198.51.100." + std::to_string(round) + "/24 dev eth-test\n"));
        for (int i = 0; i < 200 && reportCount() < 1; ++i) {
            clock.advance(kCalm);
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(reportCount(), 1u) << "the report that holds the tracker";

        const long droppedBefore = droppedEvents();
        std::string burst;
        for (int i = 0; i < 3000; ++i)
            burst += "route add 10." + std::to_string(round) + "." + std::to_string(i / 250) + "." +
                     std::to_string(i % 250) + "/32 via 192.0.2.1\n";
        const int dumpsBefore = dumps;
        ASSERT_TRUE(ipBatch(burst + c.meanwhile));
        ASSERT_GT(droppedEvents(), droppedBefore) << "the burst did not overflow the tracker's socket";
        // The carrier's return comes a moment after the link: all of the flap is lost.
        waitForCarrier();
        letGo();
        if (*c.after) {
            ASSERT_TRUE(drained());
            const long droppedAfter = droppedEvents();
            ASSERT_TRUE(ipBatch(c.after));
            ASSERT_TRUE(drained());
            ASSERT_EQ(droppedEvents(), droppedAfter) << "the event after was lost too";
        }
        std::vector<int> expected{1};
        expected.insert(expected.end(), c.reports.begin(), c.reports.end());
        EXPECT_EQ(calmed(expected.size()), expected);
        EXPECT_GT(dumps, dumpsBefore) << "what was lost was not read again";
    }
}

// The tracker keeps the network from the events themselves: flaps, of the uplink or of another
// link, cost no dump of the links, addresses or routes, however many come, and another link's
// flap not even a route lookup. (A dump per event cost the provider more than twice the CPU of
// the events alone.)
TEST_F(TrackerTest, EventsCostNoDumpAndAnotherLinksNoLookup) {
    tracker.reset();
    ASSERT_TRUE(
        ipBatch("link add veth-other type veth peer name veth-other-peer\nlink set veth-other-peer up\n"));
    startOnTheTestsClock();
    ASSERT_TRUE(startRead());
    const int lookupsAtStart = lookups;
    std::string flaps;
    for (int i = 0; i < 20; ++i)
        flaps += "link set veth-other down\nlink set veth-other up\n";
    ASSERT_TRUE(ipBatch(flaps));
    ASSERT_TRUE(drained());
    EXPECT_EQ(lookups, lookupsAtStart) << "another link's flap looked the way up";
    // IPv6's routes and addresses cannot carry an IPv4 server.
    ASSERT_TRUE(ipBatch("addr add 2001:db8::10/64 dev eth-test nodad\nroute add ::/0 via 2001:db8::1\n"
                        "route del ::/0\naddr del 2001:db8::10/64 dev eth-test\n"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(lookups, lookupsAtStart) << "IPv6's changes looked an IPv4 server's way up";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(
            ipBatch("link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n"));
        waitForCarrier();
        ASSERT_TRUE(drained());
    }
    EXPECT_GT(lookups, lookupsAtStart) << "the uplink's flaps were not looked at";
    EXPECT_LE(lookups, lookupsAtStart + 5 * 6) << "more than a lookup per event";
    EXPECT_EQ(heardAtOnce(1), std::vector<int>{0}) << "the uplink's loss, told once";
    EXPECT_EQ(calmed(2), (std::vector<int>{0, 1}));
    EXPECT_EQ(dumps, 2) << "an event had the network read whole";
}

// The way out is the way the kernel's rules pick for the server, in whichever table: with
// NetworkManager's `ipv4.route-table` the uplink's default is in a table of its own behind a
// rule, and the main table has none. The tunnel's own table and device are no way out.
TEST_F(TrackerTest, TheWayOutIsTheRouteTheRulesPickForTheServer) {
    const std::string uplinkTable = "route del default\nroute add default via 192.0.2.1 table 100\n";
    const std::string tunnel = "tuntap add dev tun-test mode tun\naddr add 10.8.0.2/24 dev tun-test\n"
                               "link set tun-test up\nroute add default dev tun-test table 30315\n"
                               "route add unreachable default metric 4294967295 table 30315\n"
                               "rule add priority 32760 lookup main suppress_prefixlength 0\n"
                               "rule add priority 32761 lookup 30315\n";
    struct Case {
        const char* name;
        std::string network;
        bool wayOut;
        std::string loss, back;
        std::string server = "198.18.5.5";
        // A change that keeps whatever way there is.
        std::string change = "addr add 198.51.100.20/24 dev eth-test\n";
    };
    const std::vector<Case> cases{
        {"the main table's default", "", true, "route del default\n", "route add default via 192.0.2.1\n"},
        {"NetworkManager's table behind a rule", uplinkTable + "rule add priority 100 lookup 100\n", true,
         "route del default table 100\n", "route add default via 192.0.2.1 table 100\n"},
        {"NetworkManager's table behind the tunnel's rules, the server thrown back",
         uplinkTable + "rule add priority 32765 lookup 100\n" + tunnel +
             "route add throw 198.18.5.5 table 30315\n",
         true, "route del default table 100\n", "route add default via 192.0.2.1 table 100\n"},
        {"only the tunnel leads to the server", uplinkTable + "rule add priority 32765 lookup 100\n" + tunnel,
         false, "", ""},
        {"an IPv6 server, the tunnel taking IPv4's default",
         tunnel + "addr add 2001:db8::10/64 dev eth-test nodad\nroute add ::/0 via 2001:db8::1\n", true,
         "route del ::/0\n", "route add ::/0 via 2001:db8::1\n", "2001:db8:5::5",
         "addr add 2001:db8:1::20/64 dev eth-test nodad\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        {
            std::lock_guard lock(mutex);
            reports.clear();
        }
        if (!c.network.empty()) {
            ASSERT_TRUE(ipBatch(c.network));
        }
        startOnTheTestsClock(c.server);
        ASSERT_TRUE(startRead());
        ASSERT_TRUE(ipBatch(c.change));
        ASSERT_TRUE(drained());
        std::vector<int> expected{c.wayOut ? 1 : 0};
        EXPECT_EQ(calmed(1), expected);
        if (!c.loss.empty()) {
            ASSERT_TRUE(ipBatch(c.loss));
            expected.push_back(0);
            EXPECT_EQ(heardAtOnce(2), expected) << "the loss was not told at once";
            ASSERT_TRUE(ipBatch(c.back));
            expected.push_back(1);
            EXPECT_EQ(calmed(3), expected);
        }
        tracker.reset();
        // The next case starts from the namespace as it was made.
        ipBatch("addr del 198.51.100.20/24 dev eth-test\n");
        ipBatch("rule del priority 100\n");
        ipBatch("rule del priority 32760\n");
        ipBatch("rule del priority 32761\n");
        ipBatch("rule del priority 32765\n");
        ipBatch("link del tun-test\n");
        ipBatch("route flush table 100\n");
        ipBatch("route flush table 30315\n");
        ipBatch("route replace default via 192.0.2.1\n");
        ipBatch("addr del 2001:db8::10/64 dev eth-test\n");
        ipBatch("addr del 2001:db8:1::20/64 dev eth-test\n");
    }
}

// An IPv6 server's way out is watched by its own family's routes and addresses: its default
// route gone, or the uplink's address (the kernel keeps the route, with only a link-local address
// to send from), is told at once, and the return once the calm has passed; an address still in
// duplicate detection sends nothing yet. What cannot carry the server (IPv4's routes and
// addresses, another prefix, link-local routes and addresses) is no report and costs no lookup.
// The server is named once the tracker runs, as the provider names the one openvpn reached.
TEST_F(TrackerTest, AnIPv6ServersWayIsWatchedByItsOwnFamilysRoutesAndAddresses) {
    tracker.reset();
    ASSERT_TRUE(ipBatch("addr add 2001:db8::10/64 dev eth-test nodad\nroute add ::/0 via 2001:db8::1\n"));
    startOnTheTestsClock();
    ASSERT_TRUE(startRead());
    tracker->setServer("2001:db8:5::5");
    // Hearing IPv6 from now on, it reads the network again for what it did not hear.
    for (int i = 0; i < 500 && dumps < 4; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(dumps, 4);
    struct Quiet {
        const char* name;
        const char* change;
    };
    for (const auto& c : {
             Quiet{"another prefix",
                   "route add 2001:db8:99::/48 via 2001:db8::1\nroute del 2001:db8:99::/48\n"},
             Quiet{"a link-local route and address", "route add fe80:1::/64 dev eth-test\n"
                                                     "addr add fe80::99/64 dev eth-test nodad\n"
                                                     "route del fe80:1::/64 dev eth-test\n"
                                                     "addr del fe80::99/64 dev eth-test\n"},
             Quiet{"IPv4's default and an IPv4 address",
                   "route del default\nroute add default via 192.0.2.1\naddr add 198.51.100.20/24 dev "
                   "eth-test\n"},
         }) {
        SCOPED_TRACE(c.name);
        const int lookupsBefore = lookups;
        ASSERT_TRUE(ipBatch(c.change));
        ASSERT_TRUE(drained());
        EXPECT_EQ(lookups, lookupsBefore) << "what cannot carry the server looked the way up";
        EXPECT_TRUE(calmed(0).empty());
    }

    struct Case {
        const char* name;
        const char* loss;
        const char* back;
    };
    std::vector<int> expected;
    for (const auto& c : {
             Case{"the default route deleted", "route del ::/0\n", "route add ::/0 via 2001:db8::1\n"},
             Case{"the uplink's address gone", "addr del 2001:db8::10/64 dev eth-test\n",
                  "addr add 2001:db8::10/64 dev eth-test nodad\n"},
             Case{"the uplink's address gone, back through duplicate detection",
                  "addr del 2001:db8::10/64 dev eth-test\n", "addr add 2001:db8::10/64 dev eth-test\n"},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ipBatch(c.loss));
        expected.push_back(0);
        EXPECT_EQ(heardAtOnce(expected.size()), expected) << "the loss was not told before the calm";
        ASSERT_TRUE(ipBatch(c.back));
        ASSERT_TRUE(drained());
        EXPECT_EQ(reportCount(), expected.size()) << "the return was told before the calm";
        expected.push_back(1);
        EXPECT_EQ(calmed(expected.size()), expected);
    }
}

// The way out gone is told at once, the clock standing still; its return only once the calm has
// passed. A change that leaves a way out is no loss.
TEST_F(TrackerTest, TheWayOutsLossIsToldAtOnceAndItsReturnAfterTheCalm) {
    tracker.reset();
    startOnTheTestsClock([this](int status) {
        std::lock_guard lock(mutex);
        reports.push_back(status);
    });
    struct Case {
        const char* name;
        const char* loss;
        const char* back;
    };
    std::vector<int> expected;
    for (const auto& c : {
             Case{"the default route deleted", "route del default\n", "route add default via 192.0.2.1\n"},
             Case{"the link down", "link set eth-test down\n",
                  "link set eth-test up\nroute add default via 192.0.2.1\n"},
             Case{"the carrier lost", "link set eth-peer down\n", "link set eth-peer up\n"},
             Case{"the uplink's address gone", "addr del 192.0.2.10/24 dev eth-test\n",
                  "addr add 192.0.2.10/24 dev eth-test\nroute add default via 192.0.2.1\n"},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ipBatch(c.loss));
        expected.push_back(0);
        EXPECT_EQ(heardAtOnce(expected.size()), expected) << "the loss was not told before the calm";
        ASSERT_TRUE(ipBatch(c.back));
        waitForCarrier();
        ASSERT_TRUE(drained());
        EXPECT_EQ(reportCount(), expected.size()) << "the return was told before the calm";
        expected.push_back(1);
        EXPECT_EQ(calmed(expected.size()), expected);
    }
    // Another default comes and the first goes: a change, no loss.
    ASSERT_TRUE(
        ipBatch("route add default via 192.0.2.1 metric 100\nroute del default via 192.0.2.1 metric 0\n"));
    ASSERT_TRUE(drained());
    expected.push_back(1);
    EXPECT_EQ(calmed(expected.size()), expected);
}

// A callback may stop its own tracker; the tracker then starts again and reports as before.
TEST_F(TrackerTest, TheCallbackStopsItsOwnTrackerWhichStartsAgain) {
    tracker->stopTracking();
    std::atomic<int> stoppedFromInside{0};
    tracker->startTracking([this, &stoppedFromInside](int) {
        tracker->stopTracking();
        ++stoppedFromInside;
    });
    ASSERT_TRUE(ipBatch("link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n"));
    for (int i = 0; i < 500 && stoppedFromInside == 0; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(stoppedFromInside, 1);
    EXPECT_FALSE(tracker->isTracking());

    tracker->startTracking([this](int status) {
        std::lock_guard lock(mutex);
        reports.push_back(status);
    });
    ASSERT_TRUE(net::test::ipOk({"route", "del", "default"}));
    EXPECT_EQ(settled(1), std::vector<int>{0});
    EXPECT_EQ(stoppedFromInside, 1);
    tracker.reset();
}

} // namespace

namespace {

// One read's worth of dump answers: each a message of `type` with `flags`.
std::vector<char> answers(const std::vector<std::pair<uint16_t, uint16_t>>& messages) {
    std::vector<char> out;
    for (const auto& [type, flags] : messages) {
        nlmsghdr header{};
        header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        header.nlmsg_type = type;
        header.nlmsg_flags = static_cast<uint16_t>(NLM_F_MULTI | flags);
        header.nlmsg_seq = 1;
        const size_t at = out.size();
        out.resize(at + NLMSG_ALIGN(header.nlmsg_len));
        std::memcpy(out.data() + at, &header, sizeof header);
    }
    return out;
}

} // namespace

// A dump the kernel marks interrupted, on any answer of any read, is not taken as whole: the
// network read from it is read again.
TEST(NetlinkDump, OneMarkedInterruptedAnywhereIsNotWhole) {
    using Read = std::vector<std::pair<uint16_t, uint16_t>>;
    struct Case {
        const char* name;
        std::vector<Read> reads;
        bool whole;
    };
    const std::vector<Case> cases{
        {"unmarked", {{{RTM_NEWLINK, 0}, {RTM_NEWLINK, 0}}, {{NLMSG_DONE, 0}}}, true},
        {"marked in an earlier read",
         {{{RTM_NEWLINK, NLM_F_DUMP_INTR}, {RTM_NEWLINK, 0}}, {{NLMSG_DONE, 0}}},
         false},
        {"marked at its end", {{{RTM_NEWLINK, 0}}, {{NLMSG_DONE, NLM_F_DUMP_INTR}}}, false},
        {"marked in its last read",
         {{{RTM_NEWLINK, 0}}, {{RTM_NEWLINK, NLM_F_DUMP_INTR}, {NLMSG_DONE, 0}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        for (const auto& read : c.reads) {
            const auto bytes = answers(read);
            ASSERT_EQ(::send(pair[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        int visited = 0, sent = 0;
        for (const auto& read : c.reads)
            for (const auto& message : read)
                sent += message.first != NLMSG_DONE;
        EXPECT_EQ(net::readNetlinkDump(pair[0], [&](const nlmsghdr*) { ++visited; }), c.whole);
        EXPECT_EQ(visited, sent);
        ::close(pair[0]);
        ::close(pair[1]);
    }
}
