#pragma once

#include <string>

namespace vorka::vpnd {

// What the tunnel providers use that no member may choose: the API they talk to, where the
// users' hand-off folders are, and the system user openvpn becomes once its device is open. Built-in values,
// then the file under /etc (only when root alone can change it), then vpnd's command line.
struct SystemConfiguration {
    std::string apiBaseURL;
    std::string handoffParent;
    std::string openvpnUser;

    static SystemConfiguration builtIn();
};

inline constexpr const char* kSystemConfigurationFile = "/etc/app.vorka.client/vpnd.conf";

// Reads "key = value" lines ("#" starts a comment) into `configuration`: "api-base-url" and
// "handoff-dir" and "openvpn-user". A missing file changes nothing. Throws std::runtime_error when the file,
// or a folder above it, is not root's alone, or when a line is not understood.
void readSystemConfiguration(const std::string& path, SystemConfiguration& configuration);

// Throws std::invalid_argument when a value is unusable (not https, not an absolute path, not a
// user name).
void checkSystemConfiguration(const SystemConfiguration& configuration);

} // namespace vorka::vpnd
