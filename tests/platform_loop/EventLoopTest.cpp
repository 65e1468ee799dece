#include "platform/loop/EventLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace vorka;
using namespace std::chrono_literals;

namespace {

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void put() { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
    void take() {
        char byte;
        EXPECT_EQ(::read(ends[0], &byte, 1), 1);
    }
};

// The loop was late: while one of its callbacks ran, input came and then a timer's deadline
// passed. The input is served before the timer, which may depend on it.
TEST(EventLoop, InputThatCameBeforeADeadlineIsServedBeforeItsTimer) {
    ManualClock clock(ManualClock::Mode::manual);
    loop::EventLoop loop(clock);
    Pipe input;
    std::vector<std::string> order;
    loop.watch(input.ends[0], POLLIN, [&](short) {
        input.take();
        order.push_back("input");
    });
    loop.after(10s, [&] {
        order.push_back("timer");
        loop.quit();
    });
    loop.after(0s, [&] {
        input.put();
        clock.advance(10s);
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"input", "timer"}));
}

// A descriptor that never stops being ready does not hold a due timer back.
TEST(EventLoop, ADescriptorAlwaysReadyDoesNotStarveTimers) {
    ManualClock clock(ManualClock::Mode::manual);
    loop::EventLoop loop(clock);
    Pipe input;
    input.put();
    int served = 0;
    loop.watch(input.ends[0], POLLIN, [&](short) {
        if (++served == 3) clock.advance(1s);
        if (served == 100) loop.quit(); // starved: end the test rather than hang it
    });
    bool ran = false;
    loop.after(1s, [&] {
        ran = true;
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(ran) << served << " turns served the descriptor alone";
}

// Work handed on with soon() runs in the next turn without the loop sleeping for it (no timer,
// no input: a clock that stands still), after the input that turn found; work that hands itself
// on again runs once a turn, so input keeps getting its turn; a cancelled one never runs.
TEST(EventLoop, WorkHandedOnRunsNextTurnWithoutWaitingAndLetsInputIn) {
    ManualClock clock(ManualClock::Mode::manual);
    loop::EventLoop loop(clock);
    Pipe input;
    std::vector<std::string> order;
    int inputs = 0;
    loop.watch(input.ends[0], POLLIN, [&](short) {
        input.take();
        order.push_back("input " + std::to_string(++inputs));
    });
    int rounds = 0;
    std::function<void()> round = [&] {
        order.push_back("round " + std::to_string(++rounds));
        if (rounds < 3) input.put();
        if (rounds < 4) return (void)loop.soon(round);
        loop.quit();
    };
    const auto cancelled = loop.soon([&] { order.push_back("cancelled"); });
    loop.soon(round);
    loop.cancel(cancelled);
    loop.run();
    EXPECT_EQ(order,
              (std::vector<std::string>{"round 1", "input 1", "round 2", "input 2", "round 3", "round 4"}));
}

} // namespace
