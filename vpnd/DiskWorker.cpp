/*
 * Runs queued work on one thread of its own and posts each outcome back through the poster. The
 * mutex guards only the queue and is not held while a piece runs, so submit does not wait for a
 * write.
 */
#include "vpnd/DiskWorker.h"

#include <utility>

namespace vorka::vpnd {

DiskWorker::DiskWorker(LoopPoster& poster)
    : poster_(poster), thread_([this](const std::stop_token& stop) { run(stop); }) {}

DiskWorker::~DiskWorker() {
    thread_.request_stop();
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }
    thread_.join();
}

void DiskWorker::submit(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(work), std::move(done)});
    }
    changed_.notify_one();
}

void DiskWorker::run(const std::stop_token& stop) {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex_);
            // Once stop is requested, the wait returns whether the queue still holds something, so
            // leftover pieces would go on running; that is why the destructor empties the queue
            // after asking for the stop.
            if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        std::exception_ptr error;
        try {
            piece.work();
        } catch (...) {
            error = std::current_exception();
        }
        poster_.post([done = std::move(piece.done), error] { done(error); });
    }
}

} // namespace vorka::vpnd
