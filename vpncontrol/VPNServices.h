#pragma once

#include "platform/netext/VpndProtocol.h"
#include "tunnel/OpenVPNConfig.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "vpncontrol/ikev2/IKEv2Config.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::vpncontrol {

using VPNStatus = netext::VPNStatus;
using Date = std::chrono::system_clock::time_point;

// What VPNManager needs of the app-side OpenVPN service. Blocking calls; errors as the service
// throws them (OpenVPNError, netext::VPNError, Cancelled).
class OpenVPNControl {
public:
    virtual ~OpenVPNControl() = default;
    // Selects the saved tunnel profile of that name (none: the first saved one).
    virtual void loadProfile(const std::optional<std::string>& name, std::stop_token token) = 0;
    virtual void setupProfile(const tunnel::OpenVPNConfig& config, std::stop_token token) = 0;
    virtual void start(std::stop_token token) = 0;
    virtual void stopAll(std::stop_token token) = 0;
    virtual void stopAndRemoveProfiles(std::stop_token token) = 0;
    virtual void stop(std::stop_token token) = 0;
    virtual void removeProfiles(std::stop_token token) = 0;
    virtual void disableOnDemand(std::stop_token token) = 0;
    // The selected profile: whether there is one, its connection status, name and connected date.
    virtual bool hasProfile() const = 0;
    virtual std::optional<VPNStatus> profileStatus() const = 0;
    virtual std::optional<std::string> profileName() const = 0;
    virtual std::optional<Date> connectedDate() const = 0;
    // The provider's answer as it came; none when it gave none.
    virtual std::optional<std::string> sendMessage(tunnel::OpenVPNMessageRequest request,
                                                   std::stop_token token) = 0;
};

// What VPNManager needs of the IKEv2 service. Blocking calls; errors as the service throws them
// (IKEv2Error, netext::VPNError, Cancelled).
class IKEv2Control {
public:
    virtual ~IKEv2Control() = default;
    virtual void setup(const IKEv2Config& config, std::stop_token token) = 0;
    virtual void start(std::stop_token token) = 0;
    virtual void stop(std::stop_token token) = 0;
    virtual void stopTunnel() = 0;
    virtual void remove(std::stop_token token) = 0;
    virtual void stopAndRemove(std::stop_token token) = 0;
    virtual void disableOnDemand(bool stopFirst, std::stop_token token) = 0;
    virtual std::optional<Date> connectedDate() = 0;
    // Loads the saved configuration first.
    virtual VPNStatus status(std::stop_token token) = 0;
    virtual std::optional<std::string> profileName() = 0;
};

// Makes the services; the system's in the app, fakes in tests.
class VPNServiceFactory {
public:
    virtual ~VPNServiceFactory() = default;
    virtual std::shared_ptr<OpenVPNControl>
    makeOpenVPN(const std::optional<tunnel::OpenVPNConfig>& config) = 0;
    virtual std::shared_ptr<IKEv2Control> makeIKEv2(const std::optional<IKEv2Config>& config,
                                                    bool isAutoConnect, bool isDebugMode) = 0;
    // The system IKEv2 connection's status as last known, without a service or a load.
    virtual VPNStatus systemIKEv2Status() = 0;
    // Why its last start or run failed, in the service's words and of what kind, while that status
    // is the disconnected one it ended in; none otherwise.
    virtual std::optional<netext::ConnectionFailure> systemIKEv2Failure() = 0;
};

} // namespace vorka::vpncontrol
