#include "platform/work/Jobs.h"

namespace vorka::work {

void Jobs::start(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mutex_);
    // Pieces that have ended are forgotten here, so the list stays short.
    jobs_.remove_if([](const std::shared_ptr<Job>& job) { return job->ended(); });
    jobs_.push_back(executor_.start(std::move(work)));
}

std::list<std::shared_ptr<Job>> Jobs::take() {
    std::list<std::shared_ptr<Job>> taken;
    std::lock_guard lock(mutex_);
    taken.swap(jobs_);
    return taken;
}

void Jobs::stopAll() {
    auto running = take();
    for (auto& job : running)
        job->stop();
    for (auto& job : running)
        job->wait();
}

void Jobs::waitAll() {
    for (auto& job : take())
        job->wait();
}

} // namespace vorka::work
