#include "platform/notify/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vorka::notify;
using namespace std::chrono_literals;

TEST(NotificationCenterTest, DeliversOnTheQueueByNameInPostingOrder) {
    auto queue = std::make_shared<ManualMainQueue>();
    NotificationCenter center(queue);
    std::vector<std::string> seen;
    auto a = center.addObserver("A", [&](const Notification& n) {
        seen.push_back("A " + std::to_string(std::any_cast<int>(n.object)) + " " +
                       std::any_cast<std::string>(n.userInfo.at("k")));
    });
    auto b = center.addObserver("B", [&](const Notification& n) { seen.push_back("B " + n.name); });
    center.post("A", 1, {{"k", std::string("x")}});
    center.post("B");
    center.post("C");
    EXPECT_TRUE(seen.empty()); // never inline
    EXPECT_EQ(queue->runPending(), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"A 1 x", "B B"}));

    // A dropped observation hears nothing more, also of what was posted before.
    center.post("A", 2, {{"k", std::string("y")}});
    a.reset();
    queue->runPending();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(NotificationCenterTest, ThreadQueueRunsOnItsOwnThreadAndAnObserverCanDropItself) {
    auto queue = std::make_shared<ThreadMainQueue>();
    NotificationCenter center(queue);
    std::atomic<int> calls = 0;
    std::atomic<bool> onQueue = false;
    Observation self;
    self = center.addObserver("N", [&](const Notification&) {
        onQueue = queue->isQueueThread();
        ++calls;
        self.reset();
    });
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            center.post("N");
    });
    poster.join();
    queue->flush();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onQueue);
}
