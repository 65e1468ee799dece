/*
 * Checks that calls posted to a set of listeners reach them later, through a queue. The first test
 * drains a hand-run queue itself, so it can look at the listeners before and after delivery. The
 * second posts from one thread to a queue that delivers on another, and its listener gives up its
 * registration from inside a call. In both, the observation returned by add stands for the
 * registration, and resetting it ends delivery.
 */
#include "platform/notify/Listeners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vorka::notify;

namespace {

struct Named {
    virtual ~Named() = default;
    virtual void said(const std::string& text) = 0;
};

struct Collect final : Named {
    void said(const std::string& text) override { seen.push_back(text); }
    std::vector<std::string> seen;
};

} // namespace

TEST(ListenersTest, DeliversTypedCallsOnTheQueueInPostingOrder) {
    auto queue = std::make_shared<ManualMainQueue>();
    Listeners<Named> listeners(queue);
    Collect first, second;
    auto a = listeners.add(first);
    auto b = listeners.add(second);
    listeners.post([](Named& n) { n.said("one"); });
    listeners.post([](Named& n) { n.said("two"); });
    EXPECT_TRUE(first.seen.empty()); // never inline
    // Counts posts, not deliveries: two posts to two listeners make four calls of said, yet 2 is
    // expected.
    EXPECT_EQ(queue->runPending(), 2);
    EXPECT_EQ(first.seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(second.seen, first.seen);

    // A dropped observation hears nothing more, also of what was posted before.
    listeners.post([](Named& n) { n.said("three"); });
    a.reset();
    queue->runPending();
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(second.seen.size(), 3u);
}

TEST(ListenersTest, ThreadQueueRunsOnItsOwnThreadAndAListenerCanDropItself) {
    auto queue = std::make_shared<ThreadMainQueue>();
    Listeners<Named> listeners(queue);
    struct Once final : Named {
        void said(const std::string&) override {
            onQueue = queue->isQueueThread();
            ++calls;
            // Ends the registration during the first delivery, so calls stays at 1 although three
            // posts were made.
            self.reset();
        }
        std::shared_ptr<ThreadMainQueue> queue;
        std::atomic<int> calls = 0;
        std::atomic<bool> onQueue = false;
        Observation self;
    } once;
    once.queue = queue;
    once.self = listeners.add(once);
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            listeners.post([](Named& n) { n.said("n"); });
    });
    // Joined before the flush, so that no post can still be on its way when the calls are counted.
    poster.join();
    queue->flush();
    EXPECT_EQ(once.calls, 1);
    EXPECT_TRUE(once.onQueue);
}
