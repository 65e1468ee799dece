#pragma once

#include "platform/clock/Cancelled.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorka {

// Every wait of the system goes through a Clock, so that timing logic can be tested without
// real sleeping. A wait whose stop_token is stopped throws Cancelled at once.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    virtual void sleepFor(std::stop_token token, Duration duration) = 0;

    // Timers for callers that have an event loop of their own. A clock that is moved on by hand
    // keeps the timer, calls `due` once `duration` has passed (on the thread that moves it on, or
    // from inside this call when it does not wait) and returns its id; the real clock returns
    // nothing, and the caller arms its loop's timer.
    using TimerId = std::uint64_t;
    virtual std::optional<TimerId> startTimer(Duration duration, std::function<void()> due);
    // A timer cancelled here is never due afterwards; one whose `due` runs meanwhile may still end.
    virtual void cancelTimer(TimerId id);

    // The real clock; shared because it has no state.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    void sleepFor(std::stop_token token, Duration duration) override;
};

// A clock for tests. In automatic mode a sleep returns at once and moves the clock forward by
// its duration; in manual mode it blocks until advance() has moved the clock past its end.
// Either way every sleep is recorded. Timers count as sleeps: recorded, waiting while they are
// pending, due at once in automatic mode and at the advance() that passes their end in manual mode.
class ManualClock final : public Clock {
public:
    enum class Mode { automatic, manual };
    explicit ManualClock(Mode mode = Mode::automatic);

    TimePoint now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    void sleepFor(std::stop_token token, Duration duration) override;
    std::optional<TimerId> startTimer(Duration duration, std::function<void()> due) override;
    void cancelTimer(TimerId id) override;

    void advance(Duration duration);
    std::vector<Duration> sleeps() const;
    // Manual mode: number of sleeps now blocked and timers pending.
    int waiting() const;
    // Manual mode: blocks until at least n sleeps are blocked.
    void waitForSleepers(int n) const;

private:
    Mode mode_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Duration offset_{};
    std::vector<Duration> sleeps_;
    int waiting_ = 0;
    struct Timer {
        Duration end;
        std::function<void()> due;
    };
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
};

} // namespace vorka
