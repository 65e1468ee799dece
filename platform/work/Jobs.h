#pragma once

#include "platform/work/Executor.h"

#include <list>
#include <memory>
#include <mutex>

namespace vorka::work {

// The work one owner gave to an executor, so that the owner can stop it and wait for it before it
// goes: work may then use the owner, never anything that goes before it. Declared last in its owner.
class Jobs {
public:
    explicit Jobs(Executor& executor) : executor_(executor) {}
    ~Jobs() { stopAll(); }
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    void start(std::function<void(std::stop_token)> work);
    // Asks every piece to stop and waits for those under way.
    void stopAll();
    // Waits for every piece given so far to end, without stopping any.
    void waitAll();

private:
    std::list<std::shared_ptr<Job>> take();

    Executor& executor_;
    std::mutex mutex_;
    std::list<std::shared_ptr<Job>> jobs_;
};

} // namespace vorka::work
