#pragma once

#include <functional>

namespace vorka::net {

// Watches the physical network; reports changes with a status number (0 not reachable, 1 reachable).
class ReachabilityTracker {
public:
    virtual ~ReachabilityTracker() = default;
    virtual void startTracking(std::function<void(int status)> callback) = 0;
    virtual bool isTracking() const = 0;
    virtual void stopTracking() = 0;
};

} // namespace vorka::net
