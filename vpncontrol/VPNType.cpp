/*
 * Maps the VPN kinds to and from their texts and fills an IKEv2 configuration from the server's
 * connection data.
 */
#include "vpncontrol/VPNType.h"

namespace vorka::vpncontrol {

std::string_view rawValue(VPNType type) {
    return type == VPNType::ikev2 ? "IKEv2" : "OpenVPN";
}

std::string_view apiType(VPNType type) {
    return type == VPNType::ikev2 ? "ikev2" : "ovpn";
}

std::optional<VPNType> vpnType(std::string_view raw) {
    // Compares with rawValue, not apiType: "IKEv2" is found, "ikev2" gives none.
    for (auto type : allVPNTypes)
        if (rawValue(type) == raw) return type;
    return std::nullopt;
}

std::optional<IKEv2Config> makeIKEv2Config(const std::optional<std::string>& bundleID,
                                           const std::string& name, const api::ConnectModel& connectInfo) {
    if (!bundleID || bundleID->empty()) return std::nullopt;
    // Filled by position, so the order must follow IKEv2Config's fields; two swapped strings would
    // still compile.
    return IKEv2Config{*bundleID,
                       name,
                       name,
                       connectInfo.publicIP,
                       connectInfo.serverIP,
                       connectInfo.accessID,
                       connectInfo.accessPassword,
                       connectInfo.cert};
}

} // namespace vorka::vpncontrol
