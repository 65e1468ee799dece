/*
 * Drives clock timers by hand and checks when their callbacks run. A manual clock stands still
 * until advance(), which runs the timers whose end it passes and wakes blocked sleepers; waiting()
 * counts both. An automatic clock moves itself on inside startTimer(), and the system clock starts
 * no timer at all.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vorka;
using namespace std::chrono_literals;

TEST(ManualClockTimers, DueAtTheAdvanceThatPassesTheirEndInTheOrderOfTheirEnds) {
    ManualClock clock(ManualClock::Mode::manual);
    std::vector<std::string> fired;
    clock.startTimer(2s, [&] { fired.push_back("2s"); });
    const auto cancelled = clock.startTimer(1500ms, [&] { fired.push_back("cancelled"); });
    clock.startTimer(1s, [&] { fired.push_back("1s"); });
    clock.startTimer(1s, [&] { fired.push_back("1s again"); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(clock.waiting(), 4);
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{2s, 1500ms, 1s, 1s}));

    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.cancelTimer(*cancelled);
    clock.cancelTimer(*cancelled); // twice is harmless
    EXPECT_EQ(clock.waiting(), 3);
    // The clock goes from 999ms to 5.999s, past all three remaining ends at once; the two that end
    // at 1s keep the order they were started in.
    clock.advance(5s);
    EXPECT_EQ(fired, (std::vector<std::string>{"1s", "1s again", "2s"}));
    EXPECT_EQ(clock.waiting(), 0);
}

TEST(ManualClockTimers, ADueTimerMayStartTheNextAndABlockedSleepSeesTheSameAdvance) {
    ManualClock clock(ManualClock::Mode::manual);
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        clock.startTimer(1s, tick); // from inside the advance: no lock held
    };
    clock.startTimer(1s, tick);
    std::jthread sleeper([&](std::stop_token token) { clock.sleepFor(token, 1s); });
    // Counts the timer and the thread's sleep. Advancing before the thread sleeps would start its
    // 1s from the new time, and join() would hang.
    clock.waitForSleepers(2);
    clock.advance(1s);
    sleeper.join();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(clock.waiting(), 1) << "the next tick";
}

TEST(ManualClockTimers, AutomaticModeMovesTheClockOnAndIsDueAtOnce) {
    ManualClock clock;
    const auto start = clock.now();
    bool fired = false;
    clock.startTimer(300ms, [&] { fired = true; });
    EXPECT_TRUE(fired);
    EXPECT_EQ(clock.now() - start, 300ms);
    EXPECT_EQ(clock.waiting(), 0);
}

TEST(SystemClockTimers, LeaveTheTimingToTheCaller) {
    EXPECT_FALSE(Clock::system().startTimer(1s, [] {}));
}
