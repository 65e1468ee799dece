#pragma once

#include <functional>
#include <string>

namespace vorka::net {

// Watches the physical network; reports changes with a status number (0 not reachable, 1 reachable).
class ReachabilityTracker {
public:
    virtual ~ReachabilityTracker() = default;
    virtual void startTracking(std::function<void(int status)> callback) = 0;
    virtual bool isTracking() const = 0;
    virtual void stopTracking() = 0;
    // The VPN server's address: the way out is the way to it, as the kernel's rules pick it
    // (another table than the main one included). Kept across stops and starts.
    virtual void setServer(const std::string& address) = 0;
};

} // namespace vorka::net
