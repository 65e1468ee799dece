#pragma once

#include "platform/clock/Clock.h"
#include "platform/net/ReachabilityTracker.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct nlmsghdr;

namespace vorka::net {

// Reads the answers to a netlink dump request from `fd` up to its end, handing each to `visit`.
// False when the kernel marked the dump interrupted (the table changed while it was read, so what
// was read may be inconsistent). Throws std::runtime_error when the socket fails.
bool readNetlinkDump(int fd, const std::function<void(const nlmsghdr*)>& visit);

// Watches links, IPv4 addresses and IPv4 routes over rtnetlink and reports a change of the
// physical network: a link going up or down, an address coming or going on it (the kernel drops
// the routes through a lost address without telling), or the main table's default route changing. The
// tunnel's own devices (names starting with one of `ignoredPrefixes`) and every route that is not a default
// route of the main table (the tunnel's own table, its pushed and DNS routes) are not physical changes.
// Changes within `debounce` of each other make one report, with status 1 when a way out exists (a
// physical default route on a link that is up with its carrier) and 0 when none does. The loss of
// the way out is reported at once, without waiting for the calm (and not again at the calm); its
// return waits for it. Events lost to a full socket are a change only when the links, addresses or
// default routes, read again once all is calm, differ from what was read at the last calm.
class RtnetlinkReachabilityTracker final : public ReachabilityTracker {
public:
    struct Options {
        std::vector<std::string> ignoredPrefixes{"tun", "lo"};
        // The kernel may hold a carrier change back for up to a second after an earlier link
        // event, so one flap can arrive spread over more than a second.
        std::chrono::milliseconds debounce{1500};
        // What the calm is measured by; none: the real clock.
        Clock* clock = nullptr;
    };

    RtnetlinkReachabilityTracker();
    explicit RtnetlinkReachabilityTracker(Options options);
    ~RtnetlinkReachabilityTracker() override;

    // Throws std::runtime_error when the netlink socket cannot be opened. The callback runs on the
    // tracker's own thread.
    void startTracking(std::function<void(int status)> callback) override;
    bool isTracking() const override;
    void stopTracking() override;

private:
    struct Loop;
    void run(Loop& loop, int socket, std::function<void(int)> callback);
    void joinEnded();

    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Loop> loop_; // shared with its thread, which may outlive a stop from inside it
    std::jthread thread_;
    std::jthread ended_; // stopped from its own callback, not joined yet
};

} // namespace vorka::net
