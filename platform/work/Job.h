#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace vorka::work {

// One piece of work given to an executor, with a token of its own: work not yet begun never begins
// once stopped, work under way is asked to stop.
class Job {
public:
    explicit Job(std::function<void(std::stop_token)> work) : work_(std::move(work)) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks the work to stop; if it has not begun, it never will.
    void stop();
    // Returns once the work has ended or can no longer begin.
    void wait();
    bool ended();
    // For the executor, once, on the thread the work runs on.
    void run();

private:
    enum class State { waiting, running, ended };
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::function<void(std::stop_token)> work_; // until it begins or is stopped
};

} // namespace vorka::work
