#pragma once

#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vorka::app {

// The one pool the screens' and flows' background work runs on: at most a fixed number of threads,
// started as work first needs them and kept from then on, so that a click reuses them rather than
// starting its own. Each piece of work gets a token of its own and a handle that stops it: work not yet
// begun never begins, work under way is asked to stop. Not Qt's global pool: Qt's software drawing
// waits there for its own pieces, and blocking work in it would hold the window.
class WorkPool {
public:
    class Job;

    explicit WorkPool(int maxThreads);
    // Waits until all work given to it has ended.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The pool the process's parts use: the one set by use(), else one of the default size.
    static WorkPool& shared();
    // The pool shared() returns from now on (the program's own, or a test's); none: the default again.
    static void use(WorkPool* pool);
    static constexpr int defaultThreads = 4;

    int maxThreads() const { return pool_.maxThreadCount(); }
    std::shared_ptr<Job> start(std::function<void(std::stop_token)> work);

private:
    QThreadPool pool_;
};

class WorkPool::Job {
public:
    // Asks the work to stop; if it has not begun, it never will.
    void stop();
    // Returns once the work has ended or can no longer begin.
    void wait();
    bool ended();

private:
    friend class WorkPool;
    void run();

    enum class State { waiting, running, ended };
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::function<void(std::stop_token)> work_; // until it begins or is stopped
};

} // namespace vorka::app
