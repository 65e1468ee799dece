#pragma once

#include "platform/clock/Clock.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vorka::net {

// What one pass of putting back did, in words for the log.
struct Repair {
    std::vector<std::string> putBack; // gone, and there again
    std::vector<std::string> failed;  // gone, and refused when made again, with why
};

// Holds rules and routes a tunnel needs against other programs (systemd-networkd removes every
// rule and route it did not make at a reconfigure): watches rtnetlink's rule, route, address and
// link groups of both families from a thread of its own, and at once after any removal, a link's
// change, or events lost, calls `repair`, which makes again what is gone. While something could not be made
// again, every later event tries again. What each pass put back or could not is told to `report`,
// at most kReportsPerMinute lines a minute (a program removing in a loop floods no journal), and
// `whole` hears false when something could not be made again and true once all is back.
class RoutingHold {
public:
    static constexpr int kReportsPerMinute = 10;
    struct Callbacks {
        std::function<Repair()> repair;
        std::function<void(const std::string&)> report;
        std::function<void(bool whole)> whole;
    };

    // Throws std::runtime_error when rtnetlink cannot be listened to.
    explicit RoutingHold(Callbacks callbacks, Clock& clock = Clock::system());
    // Returns once no callback runs any more.
    ~RoutingHold();
    RoutingHold(const RoutingHold&) = delete;
    RoutingHold& operator=(const RoutingHold&) = delete;

private:
    void run(std::stop_token stop);
    void pass();
    void tell(const std::string& text);

    Callbacks callbacks_;
    Clock& clock_;
    int socket_ = -1;
    int wake_ = -1;
    bool whole_ = true;
    std::string lastFailed_;
    Clock::TimePoint windowStart_{};
    int toldInWindow_ = 0;
    int untold_ = 0;
    std::jthread thread_; // last: it uses all of the above
};

} // namespace vorka::net
