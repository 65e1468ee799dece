#pragma once

#include "platform/loop/EventLoop.h"

#include <deque>
#include <functional>
#include <mutex>

namespace vorka::loop {

// Lets other threads hand work to the loop: posted functions run on the loop's thread, in the
// order they were posted. Functions still queued when the poster goes are dropped unrun.
class LoopPoster {
public:
    explicit LoopPoster(EventLoop& loop);
    ~LoopPoster();
    LoopPoster(const LoopPoster&) = delete;
    LoopPoster& operator=(const LoopPoster&) = delete;

    // Safe from any thread.
    void post(std::function<void()> work);

private:
    void drain();

    EventLoop& loop_;
    int wake_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

} // namespace vorka::loop
