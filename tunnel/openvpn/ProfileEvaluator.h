#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <string>
#include <vector>

namespace vorka::tunnel {

// Checks a profile that came from the server before openvpn ever reads it. Only client options
// that neither run nor load anything, nor read or write files, are accepted; key material comes
// in inline blocks only. The adapter adds its own device, management and script options after
// the profile, so those are refused here too.
class ProfileEvaluator {
public:
    // autologin: the profile has no auth-user-pass, so no credentials are asked for.
    // Throws OpenVPNAdapterError (fatal, message "ERR_PROFILE_OPTION") naming the refused line.
    static OpenVPNConfigurationEvaluation evaluate(const std::string& profile);

    // One line split into words the way openvpn splits it (quotes, backslash escapes);
    // a leading "--" of the first word is dropped.
    static std::vector<std::string> splitLine(const std::string& line);
};

} // namespace vorka::tunnel
