/*
 * Gives the real clock its interruptible sleep and implements a test clock whose time is just an
 * offset moved by hand or by the sleeps themselves. One mutex guards that offset, the recorded
 * sleeps, the pending timers and the waiting count, and one condition variable announces changes
 * to sleepers and to waitForSleepers(). In manual mode a test usually waits for its sleepers first
 * and then calls advance(), which wakes them and runs the timers now due.
 */
#include "platform/clock/Clock.h"

#include "platform/clock/Trace.h"

#include <algorithm>
#include <string>

namespace vorka {

namespace {
// Starting a day past zero keeps now() distinct from a default-constructed time point.
const auto kEpoch = std::chrono::steady_clock::time_point{} + std::chrono::hours(24);
const auto kWallEpoch = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

std::optional<Clock::TimerId> Clock::startTimer(Duration, std::function<void()>) {
    return std::nullopt;
}

void Clock::cancelTimer(TimerId) {}

void SystemClock::sleepFor(std::stop_token token, Duration duration) {
    if (token.stop_requested()) throw Cancelled();
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // wait_for with a stop_token wakes as soon as a stop is requested.
    const auto begin = std::chrono::steady_clock::now();
    // The predicate is never true, so spurious wakes go back to waiting and just the timeout or a
    // stop ends this. Both return false, hence the second look at the token below.
    cv.wait_for(lock, token, duration, [] { return false; });
    if (token.stop_requested()) throw Cancelled();
    // The benchmarks take the fixed waits out of the times they measure.
    if (Tracer& tracer = Tracer::shared(); tracer.enabled())
        tracer.span(
            "sleep", begin,
            "ms=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

ManualClock::ManualClock(Mode mode) : mode_(mode) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return kEpoch + offset_;
}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return kWallEpoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

void ManualClock::sleepFor(std::stop_token token, Duration duration) {
    std::unique_lock lock(mutex_);
    if (token.stop_requested()) throw Cancelled();
    // Recorded after the stop check, so a sleep cancelled beforehand leaves no entry.
    sleeps_.push_back(duration);
    if (mode_ == Mode::automatic) {
        offset_ += duration;
        changed_.notify_all();
        return;
    }
    // The end is fixed on entry: a 100 ms sleep begun at offset 50 ms ends at 150 ms, whether one
    // advance() or several get there.
    const Duration end = offset_ + duration;
    ++waiting_;
    changed_.notify_all();
    // Returns the predicate's last value, so a sleep whose end was reached counts as done even if
    // a stop came too.
    const bool done = changed_.wait(lock, token, [&] { return offset_ >= end; });
    --waiting_;
    changed_.notify_all();
    if (!done) throw Cancelled();
}

std::optional<Clock::TimerId> ManualClock::startTimer(Duration duration, std::function<void()> due) {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    const TimerId id = nextTimer_++;
    if (mode_ == Mode::automatic) {
        offset_ += duration;
        changed_.notify_all();
        // The callback may use this clock again, and the mutex is not recursive, so it must be
        // released first.
        lock.unlock();
        due();
        return id;
    }
    timers_.emplace(id, Timer{offset_ + duration, std::move(due)});
    ++waiting_;
    changed_.notify_all();
    return id;
}

void ManualClock::cancelTimer(TimerId id) {
    std::lock_guard lock(mutex_);
    // A timer that has fired or was already cancelled is gone from the map; returning here keeps
    // waiting_ from being lowered twice.
    if (timers_.erase(id) == 0) return;
    --waiting_;
    changed_.notify_all();
}

void ManualClock::advance(Duration duration) {
    std::vector<Timer> due;
    {
        std::lock_guard lock(mutex_);
        offset_ += duration;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.end > offset_) {
                ++it;
                continue;
            }
            // The map is walked by rising id, which is the starting order the stable sort
            // preserves for equal ends.
            due.push_back(std::move(it->second));
            it = timers_.erase(it);
            --waiting_;
        }
        changed_.notify_all();
    }
    // In the order of their ends; those that end together in the order they were started.
    std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.end < b.end; });
    // Runs without the lock, so callbacks can start timers. After advance(100 ms) from 0, timers
    // ending at 30 and 80 ms run in that order, and both read the clock at 100 ms.
    for (auto& timer : due)
        timer.due();
}

std::vector<Clock::Duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

int ManualClock::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void ManualClock::waitForSleepers(int n) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
}

} // namespace vorka
