#pragma once

#include "platform/netext/TunnelProfile.h"
#include "platform/netext/VpndClient.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorka::netext {

class TunnelProviderManager;

// The connection of one tunnel profile: its status as vpnd last reported it, and the calls
// that start, stop and message its provider.
class TunnelProviderSession {
public:
    VPNStatus status() const;
    std::optional<std::chrono::system_clock::time_point> connectedDate() const;

    // Throws VPNError when vpnd refuses.
    void startVPNTunnel(const nlohmann::json& options = nlohmann::json::object(), std::stop_token token = {});
    // Asks for the stop and returns once vpnd has marked the tunnel as disconnecting; like the
    // platform's, it reports nothing.
    void stopVPNTunnel();
    // The provider's answer; none when it gave none. Throws VPNError when the message cannot
    // be sent (no running tunnel, vpnd unreachable).
    std::optional<std::string> sendProviderMessage(const std::string& bytes, std::stop_token token = {});

private:
    friend class TunnelProviderManager;
    explicit TunnelProviderSession(TunnelProviderManager& manager) : manager_(manager) {}
    TunnelProviderManager& manager_;
};

// One saved (or about to be saved) tunnel profile, held by the app. Each object is its own
// copy: loading replaces its fields with vpnd's, saving writes all of them.
class TunnelProviderManager {
public:
    explicit TunnelProviderManager(std::shared_ptr<VpndClient> client);
    TunnelProviderManager(const TunnelProviderManager&) = delete;
    TunnelProviderManager& operator=(const TunnelProviderManager&) = delete;

    // Every profile of this user, in the order they were first saved. Throws VPNError.
    static std::vector<std::shared_ptr<TunnelProviderManager>>
    loadAllFromPreferences(std::shared_ptr<VpndClient> client, std::stop_token token = {});

    // All three throw VPNError. Loading or removing a profile that is not saved does nothing.
    void loadFromPreferences(std::stop_token token = {});
    void saveToPreferences(std::stop_token token = {});
    void removeFromPreferences(std::stop_token token = {});

    std::string identifier() const;
    std::optional<std::string> localizedDescription() const;
    void setLocalizedDescription(std::optional<std::string> description);
    std::optional<TunnelProviderProtocol> protocolConfiguration() const;
    void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol);
    std::vector<OnDemandRule> onDemandRules() const;
    void setOnDemandRules(std::vector<OnDemandRule> rules);
    bool isOnDemandEnabled() const;
    void setOnDemandEnabled(bool enabled);
    bool isEnabled() const;
    void setEnabled(bool enabled);

    TunnelProviderSession& connection() { return connection_; }
    const TunnelProviderSession& connection() const { return connection_; }

private:
    friend class TunnelProviderSession;
    TunnelProfile snapshot() const;

    std::shared_ptr<VpndClient> client_;
    mutable std::mutex mutex_;
    TunnelProfile profile_;
    TunnelProviderSession connection_{*this};
};

} // namespace vorka::netext
