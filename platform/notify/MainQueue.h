#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vorka::notify {

// Where work meant for the UI thread goes. The app installs one backed by its event loop;
// core code only ever posts to it.
class MainQueue {
public:
    using Work = std::function<void()>;
    virtual ~MainQueue() = default;
    // Runs `work` later on the queue's thread, in posting order. Never runs it inline.
    virtual void post(Work work) = 0;
};

// A queue the caller drives: nothing runs until runPending() or runUntil() is called, on the
// calling thread. For tests.
class ManualMainQueue final : public MainQueue {
public:
    void post(Work work) override;
    // Runs what is queued now (and what that posts) until the queue is empty; returns the count.
    int runPending();
    // Runs work as it arrives until `done` holds after a run, or the time is up; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Work> work_;
};

// One thread of its own that runs posted work in order; a stand-in for the UI thread where
// no event loop exists (tools, tests). The destructor runs what is queued, then joins.
class ThreadMainQueue final : public MainQueue {
public:
    ThreadMainQueue();
    ~ThreadMainQueue() override;
    void post(Work work) override;
    // Blocks until everything posted before this call has run.
    void flush();
    bool isQueueThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop(std::stop_token token);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Work> work_;
    std::jthread thread_; // last: joined before the queue goes
};

} // namespace vorka::notify
