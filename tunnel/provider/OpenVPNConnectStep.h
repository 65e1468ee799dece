#pragma once

#include "tunnel/message/OpenVPNConnectState.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace vorka::tunnel {

// The connect loop's state and counters, and every transition between states. One run of the
// loop owns one step; all access is serialised.
class OpenVPNConnectStep {
public:
    struct Snapshot {
        OpenVPNConnectState current = OpenVPNConnectState::service;
        OpenVPNConnectFailState failur = OpenVPNConnectFailState::none;
        std::string failurMessage;
        std::int64_t countFailur = 0;
        std::int64_t countConnect = 0;
        std::int64_t countReset = 0;
        bool operator==(const Snapshot&) const = default;
    };

    // The only transition.
    void next(bool success);

    // The loop's own writes: the start of a run, the server's refusal text, the end of a run.
    void startRun();
    void setFailurMessage(std::string message);
    void finish();

    Snapshot snapshot() const;
    // For tests: put the step into any state.
    void assign(Snapshot snapshot);

    static constexpr std::int64_t connectAttempts = 5;

private:
    mutable std::mutex mutex_;
    Snapshot s_;
};

} // namespace vorka::tunnel
