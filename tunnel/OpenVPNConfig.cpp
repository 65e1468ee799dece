/*
 * Turns the app's OpenVPN settings into the values one save writes to a tunnel profile.
 */
#include "tunnel/OpenVPNConfig.h"

#include "platform/netext/TunnelProfile.h"

namespace vorka::tunnel {

// A bundleID of "a.b" gives "a.b.PacketTunnel", or "a.b.systemextension" for a system extension.
std::string providerBundleIdentifier(const OpenVPNConfig& config) {
    return config.bundleID + (config.isSystemextension ? ".systemextension" : ".PacketTunnel");
}

ProfileInfo makeProfileInfo(const OpenVPNConfig& config) {
    ProfileInfo info;
    // Without connection data the username stays unset, while the server address becomes an empty
    // string.
    if (config.connectInfo) info.username = config.connectInfo->accessID;
    info.profileName = config.vpnName;
    info.bundleID = providerBundleIdentifier(config);
    info.serverIP = config.connectInfo ? config.connectInfo->serverIP : std::string();
    // Any os other than "mac" is written as "ios".
    info.config = {
        {"subID", config.vpnName},
        {"secAutoConnect", config.secAutoConnect},
        {"isDebugMode", config.isDebugMode},
        {"isSystemextension", config.isSystemextension},
        {"baseURL", config.baseURL},
        {kCryptionKeyEntry, netext::dataValue(config.cryptionKey)},
        {"appName", config.appName},
        {"os", config.os == "mac" ? "mac" : "ios"},
    };
    info.isAutoConnect = config.isAutoConnect;
    info.isSystemextension = config.isSystemextension;
    return info;
}

} // namespace vorka::tunnel
