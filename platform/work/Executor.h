#pragma once

#include "platform/work/Job.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace vorka::work {

// Where a part runs its blocking work off the caller's thread. The program hands in its one pool;
// a part never starts threads of its own for such work.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs the work soon on another thread; the handle stops it or waits for its end.
    virtual std::shared_ptr<Job> start(std::function<void(std::stop_token)> work) = 0;
};

} // namespace vorka::work
