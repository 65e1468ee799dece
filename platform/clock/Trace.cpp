/*
 * Writes timing marks as single lines, either at once or when a frame reaches the screen. A frame
 * mark moves from waiting_ to inFrame_ at synchronisation and is written at the following swap, so
 * the two frame calls must come in that order. The mutex guards both lists and the output.
 */
#include "platform/clock/Trace.h"

#include <cstdlib>

namespace vorka {

Tracer& Tracer::shared() {
    // The variable is read once, at the first call; setting it later changes nothing.
    static Tracer tracer(std::getenv("VORKA_TRACE") != nullptr, stdout);
    return tracer;
}

void Tracer::mark(std::string_view name, std::string_view detail) {
    if (enabled_) write(name, std::chrono::steady_clock::now(), detail);
}

void Tracer::span(std::string_view name, TimePoint begin, std::string_view detail) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    std::string text =
        "begin=" +
        std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(begin.time_since_epoch()).count());
    if (!detail.empty()) text.append(" ").append(detail);
    write(name, now, text);
}

void Tracer::markFrame(std::string_view name) {
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(name);
    }
    // Called after the name is queued, so the requested frame finds it, and outside the lock, so
    // the request may call back into the tracer.
    if (frameRequest_) frameRequest_();
}

void Tracer::frameSynchronizing() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    // Appends rather than replaces, keeping names synchronised earlier but not yet swapped.
    inFrame_.insert(inFrame_.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
}

void Tracer::frameSwapped() {
    if (!enabled_) return;
    std::vector<std::string> shown;
    {
        std::lock_guard lock(mutex_);
        // Empties the list under the lock and writes afterwards, because write() takes the same
        // mutex.
        shown.swap(inFrame_);
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto& name : shown)
        write(name, now, "frame");
}

void Tracer::write(std::string_view name, TimePoint at, std::string_view detail) {
    // steady_clock is CLOCK_MONOTONIC on Linux.
    std::string line = "trace ";
    line.append(name).append(" ").append(
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()));
    if (!detail.empty()) line.append(" ").append(detail);
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

} // namespace vorka
