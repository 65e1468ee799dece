#pragma once

#include "platform/notify/MainQueue.h"
#include "tests/support/QtWait.h"

#include <memory>

namespace vorka::test {

// Runs the event loop until everything posted to `queue` before this call has run: the queue keeps
// posting order, so a mark posted now runs last. What a step would have posted is then on screen.
inline bool drain(notify::MainQueue& queue, int limitMs = 60000) {
    auto reached = std::make_shared<bool>(false);
    queue.post([reached] { *reached = true; });
    return waitUntil([reached] { return *reached; }, limitMs);
}

} // namespace vorka::test
