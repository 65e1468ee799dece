#include "VORKA/app/WorkPool.h"

namespace vorka::app {

WorkPool::WorkPool(int maxThreads) {
    pool_.setMaxThreadCount(maxThreads);
    // Threads that stay cost nothing while they wait; started anew, each click would pay for them.
    pool_.setExpiryTimeout(-1);
}

WorkPool::~WorkPool() {
    shutdown();
}

std::shared_ptr<WorkPool::Job> WorkPool::start(std::function<void(std::stop_token)> work) {
    auto job = std::make_shared<Job>(std::move(work));
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) {
            job->stop(); // its owner's wait returns at once
            return job;
        }
        std::erase_if(given_, [](const std::weak_ptr<Job>& held) {
            const auto given = held.lock();
            return !given || given->ended();
        });
        given_.push_back(job);
    }
    pool_.start([job] { job->run(); });
    return job;
}

void WorkPool::shutdown() {
    std::vector<std::weak_ptr<Job>> given;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        given.swap(given_);
    }
    for (const auto& held : given)
        if (const auto job = held.lock()) job->stop();
    // Stopped pieces that had not begun end at once when their turn comes.
    pool_.waitForDone();
}

} // namespace vorka::app
