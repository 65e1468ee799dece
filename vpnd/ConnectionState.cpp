/*
 * Applies one status change to the stored state and turns that state into the JSON clients read.
 * moveTo settles date, delay and failure details before it compares statuses, so they are updated
 * even when the status stays the same and it returns false.
 */
#include "vpnd/ConnectionState.h"

namespace vorka::vpnd {

using netext::VPNStatus;

bool ConnectionState::moveTo(VPNStatus next, std::chrono::system_clock::time_point now,
                             Clock::Duration firstOnDemandDelay) {
    // A date already there is kept: up at 10:00, reasserting at 10:05 and connected again at 10:06
    // still reads 10:00.
    if ((next == VPNStatus::connected || next == VPNStatus::reasserting) && !connectedDate)
        connectedDate = now;
    if (next == VPNStatus::disconnected || next == VPNStatus::invalid) connectedDate.reset();
    if (next == VPNStatus::connected) onDemandDelay = firstOnDemandDelay;
    if (next == VPNStatus::connecting) {
        reason.reset();
        failure.reset();
    }
    if (status == next) return false;
    status = next;
    return true;
}

nlohmann::json ConnectionState::statusEvent(const std::string& identifier) const {
    nlohmann::json event = {{"event", netext::kStatusEvent},
                            {"identifier", identifier},
                            {"status", static_cast<int>(status)},
                            {"connectedDate", dateValue(connectedDate)}};
    // A reason stored during any other status stays out of the event.
    if (reason && (status == VPNStatus::disconnected || status == VPNStatus::invalid)) {
        event["reason"] = *reason;
        if (failure) event["failure"] = netext::failureKindName(*failure);
    }
    return event;
}

nlohmann::json dateValue(const std::optional<std::chrono::system_clock::time_point>& date) {
    // nullptr becomes JSON null; otherwise fractions are kept, so 1500 ms after the epoch gives
    // 1.5.
    if (!date) return nullptr;
    return std::chrono::duration<double>(date->time_since_epoch()).count();
}

} // namespace vorka::vpnd
