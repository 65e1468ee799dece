/*
 * Checks that app::Scheduler runs delayed callbacks from the Qt event loop on its own thread, and
 * that a cancel or the scheduler's end keeps them from running. Three clocks drive it: one moved
 * by hand, one whose timers the test fires itself, and the real one. A timer that falls due only
 * queues its callback, so the tests turn the loop before they expect a result.
 */
#include "VORKA/viewmodels/Scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorka;
using namespace std::chrono_literals;

namespace {

class SchedulerTest : public ::testing::Test {
protected:
    // QCoreApplication keeps a reference to argc and uses argv as long as it lives, so both are
    // static. Qt allows one instance per process, hence the check for an existing one.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "vorka_scheduler_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // Gives up after 20 s, so a callback that never comes fails the test instead of hanging it.
    static bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }
};

// The 2 s callback is queued first and the 1 s one second, yet the clock's steps to 1 s and then 2
// s must give "1s", "2s".
TEST_F(SchedulerTest, OnAClockMovedByHandCallbacksRunFromTheEventLoopOnTheSchedulersThread) {
    ManualClock clock(ManualClock::Mode::manual);
    app::Scheduler scheduler(clock);
    std::vector<std::string> ran;
    QThread* ranOn = nullptr;
    scheduler.after(2s, [&] { ran.push_back("2s"); });
    const auto id = scheduler.after(1s, [&] {
        ran.push_back("1s");
        ranOn = QThread::currentThread();
    });
    EXPECT_EQ(clock.waiting(), 2);
    EXPECT_TRUE(scheduler.pending(id));

    // Moved on from another thread, as the screen tests' time runs while a flow is joined.
    std::thread([&] { clock.advance(1s); }).join();
    // The join means the clock has finished its step here, so an empty list shows the callback was
    // queued and not merely late.
    EXPECT_TRUE(ran.empty()) << "never from the thread that moves the clock";
    ASSERT_TRUE(runUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_FALSE(scheduler.pending(id));
    clock.advance(1s);
    ASSERT_TRUE(runUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"1s", "2s"}));
}

// Covers three states at the scheduler's end: due and cancelled, due but not cancelled, and not
// yet due. The loop does not turn inside the block, so callbacks already due are still queued when
// the scheduler goes.
TEST_F(SchedulerTest, ACancelledOrOrphanedCallbackNeverRunsEvenWhenAlreadyDue) {
    ManualClock clock(ManualClock::Mode::manual);
    int ran = 0;
    {
        app::Scheduler scheduler(clock);
        const auto cancelled = scheduler.after(1s, [&] { ++ran; });
        scheduler.after(1s, [&] { ++ran; }); // left to the scheduler's end
        scheduler.after(5s, [&] { ++ran; }); // not due yet when the scheduler goes
        clock.advance(1s);                   // both 1 s callbacks are on their way
        scheduler.cancel(cancelled);
        scheduler.cancel(cancelled);
        EXPECT_EQ(clock.waiting(), 1);
    }
    EXPECT_EQ(clock.waiting(), 0) << "the scheduler took its timers back";
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

// A clock whose timers the test fires by hand, cancelled or not: a timer's `due` that had begun
// on the clock's thread as the scheduler went ends after it.
class HeldClock final : public Clock {
public:
    TimePoint now() const override { return {}; }
    std::chrono::system_clock::time_point wallNow() const override { return {}; }
    void sleepFor(std::stop_token, Duration) override {}
    // Keeps the function for the test to call later. Ids are the count after the push, so the
    // first timer gets 1.
    std::optional<TimerId> startTimer(Duration, std::function<void()> due) override {
        dues.push_back(std::move(due));
        return dues.size();
    }
    void cancelTimer(TimerId) override {}
    std::vector<std::function<void()>> dues;
};

TEST_F(SchedulerTest, ATimerThatEndsAfterTheSchedulerWentPostsNothing) {
    HeldClock clock;
    int ran = 0;
    {
        app::Scheduler scheduler(clock);
        scheduler.after(1s, [&] { ++ran; });
    }
    ASSERT_EQ(clock.dues.size(), 1u);
    std::thread(clock.dues[0]).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

// A negative delay counts as due at once but still waits for the loop. The cancelled 10 ms
// callback would have come between "now" and "20ms", so by the time "60ms" has run its absence is
// certain.
TEST_F(SchedulerTest, OnTheRealClockTheEventLoopsTimersRunThemInTheOrderOfTheirDelays) {
    app::Scheduler scheduler(Clock::system());
    std::vector<std::string> ran;
    scheduler.after(60ms, [&] { ran.push_back("60ms"); });
    scheduler.after(-5ms, [&] { ran.push_back("now"); });
    scheduler.after(20ms, [&] { ran.push_back("20ms"); });
    const auto cancelled = scheduler.after(10ms, [&] { ran.push_back("cancelled"); });
    EXPECT_TRUE(ran.empty()) << "never from inside the call";
    scheduler.cancel(cancelled);
    ASSERT_TRUE(runUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "20ms", "60ms"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 3u);
}

// The event loop's timer goes with the cancel: it wakes the thread no more.
TEST_F(SchedulerTest, ACancelledLoopTimerNoLongerWakesTheThread) {
    struct TimerCount final : QObject {
        int timers = 0;
        // A filter on the application object sees the events of the thread's other objects too;
        // returning false lets them through.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer) ++timers;
            return false;
        }
    } count;
    app::Scheduler scheduler(Clock::system());
    QCoreApplication::instance()->installEventFilter(&count);
    scheduler.cancel(scheduler.after(1ms, [] {}));
    bool ran = false;
    // Runs long after the cancelled 1 ms timer would have fired, so a leftover wake-up would make
    // the count 2.
    scheduler.after(200ms, [&] { ran = true; });
    ASSERT_TRUE(runUntil([&] { return ran; }));
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&count);
    EXPECT_EQ(count.timers, 1) << "only the timer that ran";
}

} // namespace
