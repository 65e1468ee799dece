#include "platform/clock/Clock.h"

#include "platform/clock/Trace.h"

#include <string>

namespace vorka {

namespace {
const auto kEpoch = std::chrono::steady_clock::time_point{} + std::chrono::hours(24);
const auto kWallEpoch = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

void SystemClock::sleepFor(std::stop_token token, Duration duration) {
    if (token.stop_requested()) throw Cancelled();
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // wait_for with a stop_token wakes as soon as a stop is requested.
    const auto begin = std::chrono::steady_clock::now();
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
    sleeps_.push_back(duration);
    if (mode_ == Mode::automatic) {
        offset_ += duration;
        changed_.notify_all();
        return;
    }
    const Duration end = offset_ + duration;
    ++waiting_;
    changed_.notify_all();
    const bool done = changed_.wait(lock, token, [&] { return offset_ >= end; });
    --waiting_;
    changed_.notify_all();
    if (!done) throw Cancelled();
}

void ManualClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    offset_ += duration;
    changed_.notify_all();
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
