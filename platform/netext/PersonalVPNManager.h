#pragma once

#include "platform/netext/PersonalConfiguration.h"
#include "platform/netext/VpndClient.h"
#include "platform/secrets/KeychainStore.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::netext {

class PersonalVPNManager;

// The connection of the personal configuration, as vpnd last reported it.
class PersonalVPNConnection {
public:
    VPNStatus status() const;
    std::optional<std::chrono::system_clock::time_point> connectedDate() const;
    // Why the last start or run failed, in vpnd's words, while the status is the disconnected one it
    // ended in; none otherwise.
    std::optional<std::string> failureReason() const;
    // The same, with what kind of failure it was.
    std::optional<ConnectionFailure> failure() const;
    // Throws VPNError when vpnd refuses (nothing saved, disabled, unreachable).
    void startVPNTunnel(std::stop_token token = {});
    // Asks for the stop and returns once vpnd has taken it; like the platform's, reports nothing.
    void stopVPNTunnel();

private:
    friend class PersonalVPNManager;
    explicit PersonalVPNConnection(PersonalVPNManager& manager) : manager_(manager) {}
    PersonalVPNManager& manager_;
};

// The user's one personal VPN configuration (IKEv2 through the system's client, which vpnd
// drives). The object holds an in-memory copy: loading replaces it with vpnd's, saving writes
// all of it. Saving resolves the keyring items the configuration names and hands them to vpnd:
// the password by its reference, and the server certificate kept under the configuration's
// name (the app labels both after the line).
class PersonalVPNManager {
public:
    PersonalVPNManager(std::shared_ptr<VpndClient> client, secrets::KeychainStore& keychain);
    virtual ~PersonalVPNManager() = default;
    PersonalVPNManager(const PersonalVPNManager&) = delete;
    PersonalVPNManager& operator=(const PersonalVPNManager&) = delete;

    // The process's one manager, on the shared vpnd client and the session's keyring: one per
    // process as the profile it caches is one per member; the system's VPN services take it.
    static PersonalVPNManager& shared();

    // All three throw VPNError. Loading when nothing is saved empties the copy.
    virtual void loadFromPreferences(std::stop_token token = {});
    // Throws VPNError::configurationInvalid when a named keyring item cannot be read.
    virtual void saveToPreferences(std::stop_token token = {});
    virtual void removeFromPreferences(std::stop_token token = {});

    PersonalConfiguration configuration() const;
    std::optional<std::string> localizedDescription() const;
    void setLocalizedDescription(std::optional<std::string> description);
    std::optional<IKEv2Protocol> protocolConfiguration() const;
    void setProtocolConfiguration(std::optional<IKEv2Protocol> protocol);
    std::vector<OnDemandRule> onDemandRules() const;
    void setOnDemandRules(std::vector<OnDemandRule> rules);
    bool isOnDemandEnabled() const;
    void setOnDemandEnabled(bool enabled);
    bool isEnabled() const;
    void setEnabled(bool enabled);

    PersonalVPNConnection& connection() { return connection_; }

protected:
    // For stand-ins that answer the calls themselves: no vpnd, no keyring.
    PersonalVPNManager() = default;
    // Replaces the in-memory copy, as a load does.
    void setConfiguration(PersonalConfiguration configuration);

    virtual VPNStatus connectionStatus() const;
    virtual std::optional<std::chrono::system_clock::time_point> connectionConnectedDate() const;
    virtual std::optional<ConnectionFailure> connectionFailure() const;
    virtual void startConnection(std::stop_token token);
    virtual void stopConnection();

private:
    friend class PersonalVPNConnection;

    std::shared_ptr<VpndClient> client_;
    secrets::KeychainStore* keychain_ = nullptr;
    mutable std::mutex mutex_;
    PersonalConfiguration configuration_;
    PersonalVPNConnection connection_{*this};
};

} // namespace vorka::netext
