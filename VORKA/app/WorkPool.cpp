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
    pool_.start([job, work = std::move(work)] { job->run(work); });
    return job;
}

void WorkPool::Job::run(const std::function<void(std::stop_token)>& work) {
    {
        std::lock_guard lock(mutex_);
        if (stop_.stop_requested()) {
            state_ = State::ended;
            changed_.notify_all();
            return;
        }
        state_ = State::running;
    }
    struct Ended {
        Job& job;
        ~Ended() {
            std::lock_guard lock(job.mutex_);
            job.state_ = State::ended;
            job.changed_.notify_all();
        }
    } ended{*this};
    work(stop_.get_token());
}

void WorkPool::Job::stop() {
    stop_.request_stop();
    std::lock_guard lock(mutex_);
    // Not begun: it will see the stop when a thread takes it, and does nothing then.
    if (state_ == State::waiting) {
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
