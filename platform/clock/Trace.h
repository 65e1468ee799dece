#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorka {

// Opt-in timing marks for the benchmarks: each mark is one line "trace NAME NS [DETAIL]" on the
// output, NS read from CLOCK_MONOTONIC, the clock a benchmark driving the program reads too. The
// shared tracer is on when VORKA_TRACE is set; off, a mark costs one check of a constant.
class Tracer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Tracer(bool enabled, std::FILE* out) : enabled_(enabled), out_(out) {}
    // The process's: marks come from free functions anywhere (trace::mark) and follow VORKA_TRACE.
    static Tracer& shared();

    bool enabled() const { return enabled_; }
    void mark(std::string_view name, std::string_view detail = {});
    // A span that ends now: "begin=NS" in front of the detail.
    void span(std::string_view name, TimePoint begin, std::string_view detail = {});
    // Marked at the swap of the first frame whose scene is synchronised after this call, so the
    // frame shows what the caller changed before it.
    void markFrame(std::string_view name);
    // Asks the window for a frame; a frame mark calls it, so that a change with nothing new to draw is
    // still stamped at once rather than at whatever draws next. Set once, before any mark.
    void setFrameRequest(std::function<void()> request) { frameRequest_ = std::move(request); }
    // The window's render thread: a frame's synchronisation begins, a frame was swapped.
    void frameSynchronizing();
    void frameSwapped();

private:
    void write(std::string_view name, TimePoint at, std::string_view detail);

    const bool enabled_;
    std::FILE* const out_;
    std::mutex mutex_;
    std::vector<std::string> waiting_; // for the next synchronisation
    std::vector<std::string> inFrame_; // synchronised, for the next swap
    std::function<void()> frameRequest_;
};

namespace trace {
inline void mark(std::string_view name, std::string_view detail = {}) {
    if (Tracer::shared().enabled()) Tracer::shared().mark(name, detail);
}
inline void markFrame(std::string_view name) {
    if (Tracer::shared().enabled()) Tracer::shared().markFrame(name);
}
} // namespace trace

} // namespace vorka
