#include "VORKA/app/WorkPool.h"

#include <algorithm>

namespace vorka::app {

WorkPool::WorkPool(int maxThreads) : maxThreads_(std::max(1, maxThreads)) {}

WorkPool::~WorkPool() {
    shutdown();
}

std::shared_ptr<WorkPool::Job> WorkPool::start(std::function<void(std::stop_token)> work) {
    auto job = std::make_shared<Job>(std::move(work));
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
    queue_.push_back(job);
    // Threads are started as work first needs them and kept from then on.
    if (idle_ < static_cast<int>(queue_.size()) && static_cast<int>(threads_.size()) < maxThreads_)
        threads_.emplace_back([this] { serve(); });
    changed_.notify_one();
    return job;
}

void WorkPool::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [this] { return shutDown_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return; // shut down, and nothing left to take
        const auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job->run(); // a piece stopped before its turn ends at once
        lock.lock();
    }
}

void WorkPool::shutdown() {
    std::vector<std::weak_ptr<Job>> given;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        given.swap(given_);
        threads.swap(threads_);
    }
    changed_.notify_all();
    for (const auto& held : given)
        if (const auto job = held.lock()) job->stop();
    for (auto& thread : threads)
        thread.join();
}

} // namespace vorka::app
