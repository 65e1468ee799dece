#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"
#include "tunnel/openvpn/CanonicalProfile.h"

#include <string>
#include <vector>

namespace vorka::tunnel {

// Judges a profile that came from the server before openvpn ever sees anything of it. The
// profile is read with openvpn's own rules (ProfileReader), then only client options that
// neither run nor load anything, nor read or write files, are kept, each with checked
// arguments; key material comes in inline blocks only and must be what its tag promises. What
// openvpn is given is the canonical profile written from that (CanonicalProfile), never the
// server's text. The adapter adds its own device, management and script options after the
// profile, so those are refused here too.
//
// A few lines that real client profiles carry and that mean nothing here are dropped with a
// note rather than refusing the profile: user/group (openvpn keeps its privileges for
// reconnects), plain setenv, register-dns, route-method, block-outside-dns and
// ignore-unknown-option. "setenv opt X" is judged as X. A verb above 4 is lowered to 4: higher
// levels log key material.
class ProfileEvaluator {
public:
    static constexpr int kMaxVerb = 4;

    // Throws OpenVPNAdapterError (fatal, message "ERR_PROFILE_OPTION") naming the refused line.
    static CanonicalProfile canonicalize(const std::string& profile);

    // autologin: the profile has no auth-user-pass, so no credentials are asked for.
    static OpenVPNConfigurationEvaluation evaluate(const std::string& profile);

    // One line split into words the way openvpn splits it; empty where openvpn would refuse it.
    static std::vector<std::string> splitLine(const std::string& line);
};

} // namespace vorka::tunnel
