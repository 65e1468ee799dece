#include "VORKA/app/BackgroundTasks.h"

namespace vorka::app {

void BackgroundTasks::start(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    // Threads that have ended are joined here (at once), so the list stays short.
    tasks_.remove_if([](const Entry& e) { return e.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Entry{finished, std::jthread([body = std::move(body), finished](std::stop_token token) {
                               body(token);
                               finished->store(true);
                           })});
}

void BackgroundTasks::stopAll() {
    std::list<Entry> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(tasks_);
    }
    for (auto& e : running)
        e.thread.request_stop();
    running.clear(); // joins
}

} // namespace vorka::app
