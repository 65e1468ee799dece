#pragma once

#include "platform/netext/TunnelProfile.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vorka::netext {

enum class DeadPeerDetectionRate { none, low, medium, high };
enum class IKEv2AuthenticationMethod { none, certificate, sharedSecret };

// The IKEv2 settings of the personal VPN configuration. The password is named by its keyring
// reference on the app side; only the resolved secret travels to vpnd, and only when saving.
struct IKEv2Protocol {
    std::string serverAddress;
    std::string remoteIdentifier;
    bool disconnectOnSleep = false;
    DeadPeerDetectionRate deadPeerDetectionRate = DeadPeerDetectionRate::medium;
    IKEv2AuthenticationMethod authenticationMethod = IKEv2AuthenticationMethod::none;
    bool useExtendedAuthentication = false;
    std::optional<std::string> username;
    std::optional<std::vector<std::uint8_t>> passwordReference; // app side only, never serialised

    bool operator==(const IKEv2Protocol&) const = default;
};

// The one personal (system client) VPN configuration of a user.
struct PersonalConfiguration {
    std::optional<std::string> localizedDescription;
    bool enabled = false;
    bool onDemandEnabled = false;
    std::vector<OnDemandRule> onDemandRules;
    std::optional<IKEv2Protocol> protocol;

    bool operator==(const PersonalConfiguration&) const = default;
    bool connectsOnDemand() const;
};

// Strict readers, as for tunnel profiles.
void to_json(nlohmann::json& j, const IKEv2Protocol& protocol);
void from_json(const nlohmann::json& j, IKEv2Protocol& protocol);
void to_json(nlohmann::json& j, const PersonalConfiguration& configuration);
void from_json(const nlohmann::json& j, PersonalConfiguration& configuration);

} // namespace vorka::netext
