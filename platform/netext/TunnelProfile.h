#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace vorka::netext {

// The tunnel-provider protocol of a saved profile.
struct TunnelProviderProtocol {
    std::string serverAddress;
    std::optional<std::string> username;
    std::string providerBundleIdentifier;
    // Text keys to values; byte values are tagged with dataValue() so readers tell them from text.
    nlohmann::json providerConfiguration = nlohmann::json::object();
    bool disconnectOnSleep = false;
    bool includeAllNetworks = false;
    bool excludeLocalNetworks = false;

    bool operator==(const TunnelProviderProtocol&) const = default;
};

struct OnDemandRule {
    enum class Action { connect, disconnect, evaluateConnection, ignore };
    Action action = Action::connect;
    int interfaceTypeMatch = 0; // 0: any interface

    bool operator==(const OnDemandRule&) const = default;
};

// A saved tunnel profile as vpnd keeps it and as it travels between app and vpnd.
struct TunnelProfile {
    std::string identifier; // given by vpnd on the first save
    std::optional<std::string> localizedDescription;
    bool enabled = false;
    bool onDemandEnabled = false;
    std::vector<OnDemandRule> onDemandRules;
    std::optional<TunnelProviderProtocol> protocol;

    bool operator==(const TunnelProfile&) const = default;
    // A connect rule that matches any interface, switched on.
    bool connectsOnDemand() const;
};

void to_json(nlohmann::json& j, const OnDemandRule& rule);
void from_json(const nlohmann::json& j, OnDemandRule& rule);

// Strict readers: a missing member or a value of another type throws nlohmann::json::exception.
void to_json(nlohmann::json& j, const TunnelProfile& profile);
void from_json(const nlohmann::json& j, TunnelProfile& profile);

// Byte values inside a provider configuration: {"data": <base64>}.
nlohmann::json dataValue(const std::string& bytes);
// The bytes of a tagged value; none for anything else (text included).
std::optional<std::string> dataOf(const nlohmann::json& value);

} // namespace vorka::netext
