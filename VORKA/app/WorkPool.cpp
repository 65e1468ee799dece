#include "VORKA/app/WorkPool.h"

#include <atomic>

namespace vorka::app {

namespace {
std::atomic<WorkPool*> installed{nullptr};
} // namespace

WorkPool::WorkPool(int maxThreads) {
    pool_.setMaxThreadCount(maxThreads);
    // Threads that stay cost nothing while they wait; started anew, each click would pay for them.
    pool_.setExpiryTimeout(-1);
}

WorkPool::~WorkPool() {
    // Work still waiting runs too (its owner may have stopped it): dropped, a handle would never end.
    pool_.waitForDone();
}

WorkPool& WorkPool::shared() {
    if (WorkPool* pool = installed.load()) return *pool;
    static WorkPool fallback(defaultThreads);
    return fallback;
}

void WorkPool::use(WorkPool* pool) {
    installed.store(pool);
}

std::shared_ptr<WorkPool::Job> WorkPool::start(std::function<void(std::stop_token)> work) {
    auto job = std::make_shared<Job>();
    job->work_ = std::move(work);
    pool_.start([job] { job->run(); });
    return job;
}

void WorkPool::Job::run() {
    struct Ended {
        Job& job;
        ~Ended() {
            std::lock_guard lock(job.mutex_);
            job.state_ = State::ended;
            job.changed_.notify_all();
        }
    } ended{*this};
    // What the work holds goes before its end is told: once it is, its owner may go, and nothing
    // of the work may be left to be destroyed on this thread after that.
    std::function<void(std::stop_token)> work;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::waiting) return; // stopped before it began
        work.swap(work_);
        state_ = State::running;
    }
    work(stop_.get_token());
    work = nullptr;
}

void WorkPool::Job::stop() {
    stop_.request_stop();
    std::function<void(std::stop_token)> dropped;
    std::lock_guard lock(mutex_);
    // Not begun: it never will, and what it holds goes here, on the stopping thread.
    if (state_ == State::waiting) {
        dropped.swap(work_);
        state_ = State::ended;
        changed_.notify_all();
    }
}

void WorkPool::Job::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ == State::ended; });
}

bool WorkPool::Job::ended() {
    std::lock_guard lock(mutex_);
    return state_ == State::ended;
}

} // namespace vorka::app
