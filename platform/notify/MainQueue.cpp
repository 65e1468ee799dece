/*
 * Implements two first-in, first-out work queues: one drained by its caller, the other by a thread
 * of its own. Posting appends under the mutex and then wakes the waiting side. Draining moves out
 * one item at a time and releases the mutex before running it, so work can itself post without
 * deadlock.
 */
#include "platform/notify/MainQueue.h"

#include <future>

namespace vorka::notify {

void ManualMainQueue::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    arrived_.notify_all();
}

int ManualMainQueue::runPending() {
    int count = 0;
    for (;;) {
        Work next;
        {
            std::lock_guard lock(mutex_);
            if (work_.empty()) return count;
            next = std::move(work_.front());
            work_.pop_front();
        }
        next();
        ++count;
    }
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // False means the deadline passed with the queue still empty; otherwise the lock is
        // released at the end of this pass, before runPending() takes the mutex again.
        if (!arrived_.wait_until(lock, deadline, [&] { return !work_.empty(); })) break;
    }
    runPending();
    return done();
}

std::size_t ManualMainQueue::size() const {
    std::lock_guard lock(mutex_);
    return work_.size();
}

ThreadMainQueue::ThreadMainQueue() : thread_([this](std::stop_token token) { loop(token); }) {}

ThreadMainQueue::~ThreadMainQueue() {
    thread_.request_stop();
    changed_.notify_all();
}

void ThreadMainQueue::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    changed_.notify_all();
}

void ThreadMainQueue::flush() {
    // Waiting on the queue's own thread would block the very loop that has to run the marker.
    if (isQueueThread()) return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void ThreadMainQueue::loop(std::stop_token token) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop request ends the wait, but remaining work is still run before the loop returns.
        changed_.wait(lock, token, [&] { return !work_.empty(); });
        if (work_.empty()) return; // stopped with nothing left
        Work next = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        next();
        lock.lock();
    }
}

} // namespace vorka::notify
