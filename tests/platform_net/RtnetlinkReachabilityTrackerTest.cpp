#include "platform/net/RtnetlinkReachabilityTracker.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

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
                net::ProcessCommandRunner::shared().run({"/usr/sbin/ip", "-o", "link", "show", "eth-test"});
            if (link.output.find("state UP") != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(300ms);
        tracker = std::make_unique<net::RtnetlinkReachabilityTracker>(
            net::RtnetlinkReachabilityTracker::Options{{"tun", "lo"}, 200ms});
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

TEST_F(TrackerTest, AFlapOfThePhysicalLinkIsOneReport) {
    ASSERT_TRUE(ipBatch("link set eth-test down\nlink set eth-test up\nroute add default via 192.0.2.1\n"));
    EXPECT_EQ(settled(1), std::vector<int>{1});

    ASSERT_TRUE(net::test::ipOk({"route", "del", "default"}));
    EXPECT_EQ(settled(2), (std::vector<int>{1, 0})) << "no default route: not reachable";
    tracker->stopTracking();
    EXPECT_FALSE(tracker->isTracking());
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
