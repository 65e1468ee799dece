#pragma once

#include "vpnd/EventLoop.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vorka::vpnd {

// Writes that wait for the disk (an fsync takes milliseconds, far more on a slow disk) run here,
// off the loop, one at a time and in the order given; each one's `done` then runs on the loop.
class DiskWorker {
public:
    explicit DiskWorker(LoopPoster& poster);
    // Drops what has not begun and waits for the piece under way: a write is never cut short.
    ~DiskWorker();
    DiskWorker(const DiskWorker&) = delete;
    DiskWorker& operator=(const DiskWorker&) = delete;

    // `done` gets what `work` threw, or null.
    void submit(std::function<void()> work, std::function<void(std::exception_ptr)> done);

private:
    struct Piece {
        std::function<void()> work;
        std::function<void(std::exception_ptr)> done;
    };
    void run(const std::stop_token& stop);

    LoopPoster& poster_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Piece> queue_;
    std::jthread thread_; // last: joined before the rest goes
};

} // namespace vorka::vpnd
