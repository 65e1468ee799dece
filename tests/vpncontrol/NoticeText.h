#pragma once

#include "platform/notify/NotificationCenter.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNType.h"

#include <any>
#include <exception>
#include <string>
#include <vector>

namespace vorka::test {

using Strings = std::vector<std::string>;

// One notice of the VPN control as a line: its name, the status or Boolean it carries, then each
// user-info entry as key=value (an error by its domain).
inline std::string noticeText(const notify::Notification& n) {
    using vpncontrol::ConnectVPNStatus;
    std::string text = n.name;
    if (const auto* status = std::any_cast<ConnectVPNStatus>(&n.object)) {
        const char* names[] = {"disconnecting", "disconnected", "connecting", "connected"};
        text += std::string(" ") + names[static_cast<int>(*status)];
    }
    if (const auto* success = std::any_cast<bool>(&n.object)) text += *success ? " true" : " false";
    for (const auto& [key, value] : n.userInfo) {
        text += " " + key + "=";
        if (const auto* s = std::any_cast<std::string>(&value)) text += *s;
        if (const auto* e = std::any_cast<std::exception_ptr>(&value))
            text += vpncontrol::describeError(*e).domain;
    }
    return text;
}

} // namespace vorka::test
