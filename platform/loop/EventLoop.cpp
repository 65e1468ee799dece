/*
 * Each turn of the loop polls the watched descriptors, then serves what is ready in a fixed order:
 * descriptors, callbacks asked for with soon(), due timers. Any callback may add or remove watches
 * and timers, so no iterator into the shared maps is used across a call. After each callback the
 * loop checks whether it was told to quit, and then leaves the rest unserved.
 */
#include "platform/loop/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace vorka::loop {

void EventLoop::watch(int fd, short events, FdCallback callback) {
    watches_[fd] = {events, std::move(callback)};
}

void EventLoop::setEvents(int fd, short events) {
    if (auto it = watches_.find(fd); it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch(int fd) {
    watches_.erase(fd);
}

EventLoop::TimerId EventLoop::after(Clock::Duration delay, std::function<void()> callback) {
    const TimerId id = nextTimer_++;
    timers_[id] = {clock_.now() + delay, std::move(callback)};
    return id;
}

EventLoop::TimerId EventLoop::soon(std::function<void()> callback) {
    // Timers and soon callbacks share one counter, so cancel() can try an id on both maps and hit
    // one entry at most.
    const TimerId id = nextTimer_++;
    soon_[id] = {turn_, std::move(callback)};
    return id;
}

void EventLoop::cancel(TimerId id) {
    timers_.erase(id);
    soon_.erase(id);
}

void EventLoop::run() {
    running_ = true;
    while (running_) {
        ++turn_;
        // This turn runs the timers due before its poll, after what that poll found ready.
        const auto now = clock_.now();
        int timeout = -1;
        if (!timers_.empty()) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
                            return a.second.deadline < b.second.deadline;
                        })->second.deadline;
            // Rounded up: with 0.3 ms left, rounding down would give a timeout of 0 and the loop
            // would spin until the deadline. An overdue timer gives 0, and a far one wakes the
            // loop after a minute to compute the rest anew.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
        }
        if (!soon_.empty()) timeout = 0;
        std::vector<pollfd> fds;
        fds.reserve(watches_.size());
        for (const auto& [fd, w] : watches_)
            fds.push_back({fd, w.events, 0});
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            // Earlier callbacks may have dropped this descriptor.
            auto it = watches_.find(p.fd);
            if (it == watches_.end()) continue;
            // A copy, because the callback may unwatch its own descriptor and so destroy the
            // stored function while it runs.
            auto callback = it->second.callback;
            callback(p.revents);
            if (!running_) return;
        }
        // In the order asked; what this turn asks for waits for the next one.
        for (auto it = soon_.begin(); it != soon_.end();) {
            if (it->second.turn == turn_) {
                ++it;
                continue;
            }
            const TimerId id = it->first;
            auto callback = std::move(it->second.callback);
            soon_.erase(it);
            callback();
            if (!running_) return;
            // The callback may have cancelled the entry that came next, so the place is found
            // again by id. If 3 ran, cancelled 5 and added 6, this lands on 6, which the turn
            // check then skips.
            it = soon_.upper_bound(id);
        }
        // A callback may add or cancel timers, so look them up one at a time.
        for (;;) {
            // Compared with the time taken before the poll: a timer that falls due during the
            // poll, or is added now with no delay on a clock that has moved on, waits for the next
            // turn.
            auto due = std::find_if(timers_.begin(), timers_.end(),
                                    [&](const auto& t) { return t.second.deadline <= now; });
            if (due == timers_.end()) break;
            auto callback = std::move(due->second.callback);
            timers_.erase(due);
            callback();
            if (!running_) return;
        }
    }
}

} // namespace vorka::loop
