#pragma once

#include "platform/clock/Clock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorka::app {

// Timed callbacks on the owner's thread (the GUI thread) with no thread of their own: the event
// loop's timers on the real clock; a clock moved on by hand (the tests') says itself when each is
// due. A callback never runs after cancel() nor once the scheduler has gone.
class Scheduler {
public:
    using Id = std::uint64_t;

    explicit Scheduler(Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs `callback` once `delay` has passed on the clock; from the event loop, never from inside
    // this call.
    Id after(Clock::Duration delay, std::function<void()> callback);
    void cancel(Id id);
    bool pending(Id id) const { return entries_.count(id) != 0; }

private:
    class Context;
    struct Relay;
    struct Entry {
        std::function<void()> callback;
        int loopTimer = 0; // the event loop's timer, on the real clock
        std::optional<Clock::TimerId> clockTimer;
        std::chrono::steady_clock::time_point begin; // for the benchmarks' trace
        std::chrono::milliseconds delay{};
    };
    void fire(Id id);

    Clock& clock_;
    std::unique_ptr<Context> context_;
    std::shared_ptr<Relay> relay_;
    std::map<Id, Entry> entries_;
    Id next_ = 1;
};

} // namespace vorka::app
