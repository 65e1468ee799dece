#pragma once

#include "platform/clock/Clock.h"
#include "platform/log/Log.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vorka::api {
class APIManager;
}

namespace vorka::vpncontrol {

class VPNManager;

// Ended changing lines whose report the service did not take while the member's connect of another
// line went ahead: each is reported again in the background, after a pause on the given clock that
// doubles up to a cap, until the service answers it, and only while its member is signed in (whose
// tokens report it; otherwise it is left to their row in the store). The VPN manager's mark
// listener hears each one taken.
class UnreportedEnds {
public:
    UnreportedEnds(VPNManager& vpn, api::APIManager& api, Clock& clock, log::Logger& logger);
    // Stops the reports; what is still unreported stays in the members' rows.
    ~UnreportedEnds();
    UnreportedEnds(const UnreportedEnds&) = delete;
    UnreportedEnds& operator=(const UnreportedEnds&) = delete;

    void add(const std::string& line, const std::optional<std::string>& member);
    // The line is taken again by a connect: its old end is no longer reported (waits while a report
    // of it is on its way, which would end the new use).
    void remove(const std::string& line);
    bool has(const std::string& line) const;

    static constexpr auto firstPause = std::chrono::seconds(2);
    static constexpr auto longestPause = std::chrono::minutes(5);

private:
    struct Entry {
        std::string line;
        std::optional<std::string> member;
    };
    void run(std::stop_token token);
    // One round over the lines; true when some are left.
    bool reportAll(std::stop_token token);

    VPNManager& vpn_;
    api::APIManager& api_;
    Clock& clock_;
    log::Logger& logger_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Entry> entries_;
    std::optional<std::string> reporting_; // the line whose report is on its way
    std::jthread worker_;                  // last: stopped and joined first
};

} // namespace vorka::vpncontrol
