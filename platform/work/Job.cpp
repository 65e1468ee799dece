#include "platform/work/Job.h"

namespace vorka::work {

void Job::run() {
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

void Job::stop() {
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

void Job::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ == State::ended; });
}

bool Job::ended() {
    std::lock_guard lock(mutex_);
    return state_ == State::ended;
}

} // namespace vorka::work
