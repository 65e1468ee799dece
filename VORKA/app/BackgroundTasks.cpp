#include "VORKA/app/BackgroundTasks.h"

namespace vorka::app {

void BackgroundTasks::start(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    // Pieces that have ended are forgotten here, so the list stays short.
    tasks_.remove_if([](const std::shared_ptr<WorkPool::Job>& job) { return job->ended(); });
    tasks_.push_back(pool_.start(std::move(body)));
}

void BackgroundTasks::stopAll() {
    std::list<std::shared_ptr<WorkPool::Job>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(tasks_);
    }
    for (auto& job : running)
        job->stop();
    for (auto& job : running)
        job->wait();
}

} // namespace vorka::app
