#pragma once

#include "platform/clock/Clock.h"

#include <cstdint>
#include <functional>
#include <map>

namespace vorka::loop {

// One thread's loop: poll() over its descriptors plus deadlines on the clock. Everything it
// serves is touched only from callbacks run here, so nothing needs a lock; other threads hand it
// work through a LoopPoster. A due timer runs after a poll made once it was due, and after the
// descriptors that poll found ready: input that came before a deadline is served before the
// timer, however late the loop got to both.
class EventLoop {
public:
    using TimerId = std::uint64_t;
    using FdCallback = std::function<void(short revents)>;

    explicit EventLoop(Clock& clock) : clock_(clock) {}

    Clock& clock() { return clock_; }

    void watch(int fd, short events, FdCallback callback);
    void setEvents(int fd, short events);
    void unwatch(int fd);

    TimerId after(Clock::Duration delay, std::function<void()> callback);
    // Runs `callback` once in the next turn, after what that turn's poll found ready, and that
    // poll does not wait: work cut into turns goes on while descriptors get theirs, whatever the
    // clock does. Cancelled like a timer.
    TimerId soon(std::function<void()> callback);
    void cancel(TimerId id);

    void run();
    void quit() { running_ = false; }
    // The turns run so far, read on the loop: an idle loop waits in its poll and adds none.
    std::uint64_t turns() const { return turn_; }

private:
    struct Watch {
        short events;
        FdCallback callback;
    };
    struct Timer {
        Clock::TimePoint deadline;
        std::function<void()> callback;
    };
    struct Soon {
        std::uint64_t turn; // the turn that asked
        std::function<void()> callback;
    };

    Clock& clock_;
    std::map<int, Watch> watches_;
    std::map<TimerId, Timer> timers_;
    std::map<TimerId, Soon> soon_;
    std::uint64_t turn_ = 0;
    TimerId nextTimer_ = 1;
    bool running_ = false;
};

} // namespace vorka::loop
