#pragma once

#include "platform/clock/Clock.h"
#include "platform/net/RoutingWatch.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vorka::net {

// What one pass of putting back did, in words for the log.
struct Repair {
    std::vector<std::string> putBack; // gone or changed, and made again as it was
    std::vector<std::string> failed;  // gone, and refused when made again, with why
    std::vector<std::string> removed; // someone else's, taken out of a table that is ours
    // False when nothing is held (the tunnel is ending): the pass says nothing about the routing.
    bool held = true;
};

// Holds rules and routes a tunnel needs against other programs (systemd-networkd removes every
// rule and route it did not make at a reconfigure; a program may replace a route in place or add
// one beside it): watches rtnetlink's rule, route, address and link groups of both families from a
// thread of its own, and after any change to what `watched` says is held (everything when it is
// unset), or events lost, calls `repair`, which makes again what is gone or changed. The kernel
// itself keeps the rest from waking the thread (another link's coming and going, a container's
// routes); what is watched is asked again before each pass and after it, and the owner pokes
// when what it holds changes.
// A pass runs at the start too. With a `settle`, a pass waits until the kernel has been quiet that
// long (another program's own delete-then-add lands first). While something could not be made
// again, every later event tries again. What each pass did is told to `report`, at most
// kReportsPerMinute lines a minute (a program removing in a loop floods no journal; the count of
// lines left out is told once the minute is over), and `whole` hears false when something could
// not be made again and true once all is back.
class RoutingHold {
public:
    static constexpr int kReportsPerMinute = 10;
    struct Callbacks {
        std::function<Repair()> repair;
        std::function<void(const std::string&)> report;
        std::function<void(bool whole)> whole;
        std::function<RoutingWatch()> watched;
    };

    // Throws std::runtime_error when rtnetlink cannot be listened to.
    explicit RoutingHold(Callbacks callbacks, Clock& clock = Clock::system(),
                         std::chrono::milliseconds settle = std::chrono::milliseconds(0));
    // Returns once no callback runs any more.
    ~RoutingHold();
    RoutingHold(const RoutingHold&) = delete;
    RoutingHold& operator=(const RoutingHold&) = delete;

    // A pass as soon as the thread can: what is held changed.
    void poke();

private:
    void run(std::stop_token stop);
    // Reads all that is queued; whether any of it calls for a pass.
    bool drain();
    // Puts what is watched now into the kernel's filter; whether it changed.
    bool rewatch();
    void pass();
    void tell(const std::string& text);
    // The count of lines left out, once their minute is over.
    void tellUntold();

    Callbacks callbacks_;
    Clock& clock_;
    std::chrono::milliseconds settle_;
    int socket_ = -1;
    int wake_ = -1;
    std::atomic<bool> poked_{false};
    RoutingWatch watch_;
    std::vector<uint32_t> indexes_; // the watched devices'
    bool watching_ = false;         // watch_ is in the kernel
    bool whole_ = true;
    std::string lastFailed_;
    Clock::TimePoint windowStart_{};
    int toldInWindow_ = 0;
    int untold_ = 0;
    std::jthread thread_; // last: it uses all of the above
};

} // namespace vorka::net
