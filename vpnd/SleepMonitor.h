#pragma once

#include <functional>

namespace vorka::vpnd {

// Where the daemon learns that the system is about to sleep or has just woken up. The callbacks
// run on the daemon's loop.
class SleepMonitor {
public:
    struct Callbacks {
        std::function<void()> aboutToSleep;
        std::function<void()> wokeUp;
    };

    virtual ~SleepMonitor() = default;
};

} // namespace vorka::vpnd
