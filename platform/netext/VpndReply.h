#pragma once

#include "platform/netext/VPNError.h"
#include "platform/netext/VpndProtocol.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

// How the app reads what vpnd sends it. vpnd's lines are a peer's bytes: each read below gives a
// value or a refusal for whatever they hold, and throws nothing.
namespace vorka::netext {

// A profile's status as vpnd reports it in its replies and events.
struct VpndStatus {
    VPNStatus status = VPNStatus::invalid;
    std::optional<std::chrono::system_clock::time_point> connectedDate;
    // Why the last start or run failed, with a disconnected status; vpnd's words.
    std::optional<std::string> reason;
    // What kind of failure that was; other when vpnd did not say.
    FailureKind failure = FailureKind::other;
};

// Whether vpnd took the request: "ok" is true, and nothing else is.
bool tookRequest(const nlohmann::json& reply);

// What a reply that was not taken refuses with: its code, words and kind of failure. A code that is
// not one of ours, or not a whole number, reads as configurationReadWriteFailed; words that are not
// text as none.
VPNError refusalOf(const nlohmann::json& reply);

// The identifier and status a profile's view holds; none when either is missing or unreadable.
std::optional<std::pair<std::string, VpndStatus>> profileStatusOf(const nlohmann::json& view);

} // namespace vorka::netext
