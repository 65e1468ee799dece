#pragma once

#include "platform/clock/Clock.h"
#include "platform/netext/VpndProtocol.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace vorka::vpnd {

// The status of one configuration as clients see it, with its connected date and the delay of
// its next on-demand restart.
struct ConnectionState {
    netext::VPNStatus status = netext::VPNStatus::disconnected;
    std::optional<std::chrono::system_clock::time_point> connectedDate;
    Clock::Duration onDemandDelay{};
    // Why the last start or run failed, told with the disconnected status it ended in; cleared
    // when the next one begins.
    std::optional<std::string> reason;
    // What kind of failure that was, where it is known; told with the reason.
    std::optional<netext::FailureKind> failure;

    // Moves to `next`; returns whether the status changed. The date is that of the run's first
    // coming up (reasserting keeps it) and goes with the run; coming up resets the on-demand delay.
    bool moveTo(netext::VPNStatus next, std::chrono::system_clock::time_point now,
                Clock::Duration firstOnDemandDelay);
    // The event every subscribed client of the owner receives; "reason" (and "failure") only when
    // there is one.
    nlohmann::json statusEvent(const std::string& identifier) const;
};

// A date as clients read it: seconds since the epoch, or null.
nlohmann::json dateValue(const std::optional<std::chrono::system_clock::time_point>& date);

} // namespace vorka::vpnd
