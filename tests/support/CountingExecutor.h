#pragma once

#include "platform/work/Executor.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vorka::test {

// An executor for the VPN control's tests, which have no app pool: each piece on a thread of its
// own, counted, so that a test sees which work went through it. Joins them all when it goes.
class CountingExecutor final : public work::Executor {
public:
    ~CountingExecutor() override {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads)
            thread.join();
    }

    std::shared_ptr<work::Job> start(std::function<void(std::stop_token)> work) override {
        auto job = std::make_shared<work::Job>(std::move(work));
        ++started_;
        std::lock_guard lock(mutex_);
        threads_.emplace_back([job] { job->run(); });
        return job;
    }

    int started() const { return started_.load(); }

private:
    std::atomic<int> started_{0};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace vorka::test
