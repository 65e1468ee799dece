#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vorka::tunnel {

// The entry of the provider configuration that carries the token key's raw bytes; the provider
// reads the same one.
inline constexpr const char* kCryptionKeyEntry = "cryptionKey";

// What a tunnel profile needs of the server's connection data.
struct TunnelConnectInfo {
    std::string serverIP;
    std::string accessID;
};

// The app-side OpenVPN settings.
struct OpenVPNConfig {
    std::string vpnName;
    std::optional<TunnelConnectInfo> connectInfo;
    std::string appName;
    std::string bundleID;
    std::string baseURL;
    std::string cryptionKey; // raw bytes; empty when there is none
    std::string os = "mac";  // the platform's raw value: "mac" or "ios"
    bool isSystemextension = false;
    bool isAutoConnect = false;
    std::int64_t secAutoConnect = 0;
    bool isDebugMode = false;
};

// What one save writes into the tunnel profile.
struct ProfileInfo {
    std::optional<std::string> username;
    std::string profileName;
    std::string bundleID;
    std::string serverIP;
    nlohmann::json config = nlohmann::json::object();
    bool isAutoConnect = false;
    bool isSystemextension = false;
};

std::string providerBundleIdentifier(const OpenVPNConfig& config);
ProfileInfo makeProfileInfo(const OpenVPNConfig& config);

} // namespace vorka::tunnel
