#pragma once

#include "platform/net/ReachabilityTracker.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/VpndProtocol.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorka::tunnel {

// The network settings and the reachability tracker are the platform's; the engine speaks them.
using net::DNSSettings;
using net::IPv4Route;
using net::IPv4Settings;
using net::IPv6Route;
using net::IPv6Settings;
using net::ReachabilityTracker;
using net::TunnelNetworkSettings;

// Why network settings were not applied, and whose the failure is: the server's settings that
// leave nothing usable (settingsUnusable), or this machine's (settingsNotApplied).
using SettingsFailure = netext::ConnectionFailure;
using SettingsCompletion = std::function<void(std::optional<SettingsFailure> error)>;

// The adapter's error messages for settings that were not applied, by whose failure it was.
inline constexpr const char* kSettingsUnusable = "SETTINGS_UNUSABLE";
inline constexpr const char* kSettingsNotApplied = "SETTINGS_NOT_APPLIED";

// The engine's events as numbers, as the provider tells them apart.
namespace adapter_event {
inline constexpr int disconnected = 0;
inline constexpr int connected = 1;
inline constexpr int reconnecting = 2;
} // namespace adapter_event

// An error of the engine. `fatal` ends the session; `message` is the engine's own text
// ("AUTH_FAILED", ...); `userInfo` is what the log shows of it.
class OpenVPNAdapterError : public std::runtime_error {
public:
    OpenVPNAdapterError(const std::string& description, bool fatal,
                        std::optional<std::string> message = std::nullopt,
                        std::map<std::string, std::string> userInfo = {})
        : std::runtime_error(description), fatal_(fatal), message_(std::move(message)),
          userInfo_(std::move(userInfo)) {}

    bool fatal() const { return fatal_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }

private:
    bool fatal_;
    std::optional<std::string> message_;
    std::map<std::string, std::string> userInfo_;
};

struct OpenVPNConfiguration {
    std::string fileContent; // the profile text
    std::optional<std::string> privateKeyPassword;
    std::map<std::string, std::string> settings;
    std::chrono::seconds connectionTimeout{0}; // 0: the engine's own
    bool autologinSessions = false;
    bool retryOnAuthFailed = false;
    bool disableClientCert = false;
};

struct OpenVPNConfigurationEvaluation {
    bool autologin = false;
};

struct OpenVPNCredentials {
    std::string username;
    std::string password;
};

// What the adapter calls back. Calls come from the adapter's own thread.
class OpenVPNAdapterDelegate {
public:
    virtual ~OpenVPNAdapterDelegate() = default;
    // The completion must be called exactly once, with an error or none.
    virtual void applyNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                      SettingsCompletion completion) = 0;
    virtual void onAdapterEvent(int event, const std::optional<std::string>& message) = 0;
    virtual void onAdapterError(const OpenVPNAdapterError& error) = 0;
    virtual void onAdapterLogLine(const std::string& line) = 0;
};

// The OpenVPN engine behind one narrow boundary. The engine reads and writes the TUN device
// itself, so no packets pass through this interface.
class OpenVPNAdapter {
public:
    virtual ~OpenVPNAdapter() = default;
    virtual void setDelegate(OpenVPNAdapterDelegate* delegate) = 0;
    // Throws OpenVPNAdapterError when the profile is refused.
    virtual OpenVPNConfigurationEvaluation apply(const OpenVPNConfiguration& configuration) = 0;
    // Throws OpenVPNAdapterError.
    virtual void provide(const OpenVPNCredentials& credentials) = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void pause(const std::string& reason) = 0;
    virtual void resume() = 0;
    // Restarts the session `after` from now, unless it has recovered: it connected anew, or it
    // stayed connected and its path answered (a probe through the tunnel, or the server's own
    // traffic); a session that recovered while connected is reported as the event connected. A
    // reconnect the engine runs on its own is let finish, up to a bound.
    virtual void reconnect(std::chrono::milliseconds after) = 0;
};

} // namespace vorka::tunnel
