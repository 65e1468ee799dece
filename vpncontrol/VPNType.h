#pragma once

#include "api/models/ConnectModel.h"
#include "vpncontrol/ikev2/IKEv2Config.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::vpncontrol {

// The two kinds of VPN, in the order every loop over them follows.
enum class VPNType { ikev2, openVPN };
inline constexpr std::array<VPNType, 2> allVPNTypes{VPNType::ikev2, VPNType::openVPN};

std::string_view rawValue(VPNType type);              // "IKEv2", "OpenVPN"
std::string_view apiType(VPNType type);               // "ikev2", "ovpn": connect requests and reports
std::optional<VPNType> vpnType(std::string_view raw); // exact, case-sensitive

// What a connect attempt tells the screens (ConnectNotices); disconnecting is never posted.
enum class ConnectVPNStatus { disconnecting, disconnected, connecting, connected };

// The IKEv2 configuration of a line from the server's connection data; none without a bundle
// identifier. The line's subID serves as both its name and its subID.
std::optional<IKEv2Config> makeIKEv2Config(const std::optional<std::string>& bundleID,
                                           const std::string& name, const api::ConnectModel& connectInfo);

} // namespace vorka::vpncontrol
