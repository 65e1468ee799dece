#pragma once

#include "platform/clock/Clock.h"
#include "platform/net/ReachabilityTracker.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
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

// Watches links, and the addresses and routes of the server's family, over rtnetlink and reports
// a change of the physical network: a link going up or down, an address of the server's family
// coming or going on it (the kernel drops the IPv4 routes through a lost address without telling,
// and leaves the IPv6 ones with nothing to send from; a link-local, temporary or tentative IPv6
// address is none), or a route that could lead to the server (one of its family whose prefix holds
// its address, in any table: a default route of the main table, or of the table a policy rule
// picks, as NetworkManager's `ipv4.route-table` makes) changing. The tunnel's own devices (names
// starting with one of `ignoredPrefixes`) and their routes are not physical changes. Changes
// within `debounce` of each other make one report, with status 1 when a way out exists and 0 when
// none does: the route the kernel's rules pick for the server (a route lookup) leaves by a
// physical link that is up with its carrier, and for an IPv6 server from an address beyond the
// link's scope. The loss of the way out is reported at
// once, without waiting for the calm (and not again at the calm); its return waits for it.
// The state is kept from the events themselves: an event costs at most one route lookup, and the
// links and addresses are read whole only at the start and after the socket overflowed. Events
// lost to a full socket are a change only when the links, addresses or the way to the server,
// read again once all is calm, differ from what was read at the last calm.
class RtnetlinkReachabilityTracker final : public ReachabilityTracker {
public:
    struct Options {
        std::vector<std::string> ignoredPrefixes{"tun", "lo"};
        // The kernel may hold a carrier change back for up to a second after an earlier link
        // event, so one flap can arrive spread over more than a second.
        std::chrono::milliseconds debounce{1500};
        // What the calm is measured by; none: the real clock.
        Clock* clock = nullptr;
        // Told of each request the tracker sends the kernel, on the tracker's thread: a dump of
        // `type` (`dump`), or a route lookup.
        std::function<void(uint16_t type, bool dump)> requested = nullptr;
    };

    RtnetlinkReachabilityTracker();
    explicit RtnetlinkReachabilityTracker(Options options);
    ~RtnetlinkReachabilityTracker() override;

    // Returns once the starting point is read. Throws std::runtime_error when the netlink socket
    // cannot be opened. The callback runs on the tracker's own thread.
    void startTracking(std::function<void(int status)> callback) override;
    bool isTracking() const override;
    void stopTracking() override;
    // The address is looked up from the next event on; text that is no address stands in an
    // IPv4 address only a default route leads to.
    void setServer(const std::string& address) override;

private:
    struct Loop;
    void run(Loop& loop, int socket, std::function<void(int)> callback, std::promise<void>& started);
    void joinEnded();

    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Loop> loop_; // shared with its thread, which may outlive a stop from inside it
    std::jthread thread_;
    std::jthread ended_; // stopped from its own callback, not joined yet
    // The server's address as setServer read it; family 0: none.
    struct Server {
        int family = 0;
        std::array<unsigned char, 16> address{};
    };
    Server server() const;
    mutable std::mutex serverMutex_;
    Server server_;
};

} // namespace vorka::net
