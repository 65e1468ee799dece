#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::vpncontrol {

// The connection data of one IKEv2 line.
struct IKEv2Config {
    std::string bundleID; // service of the access password item
    std::string vpnName;  // name of the saved configuration
    std::string subID;    // the line: certificate label, password account
    std::string publicIP;
    std::string serverIP; // server address and remote identity
    std::string accessID; // EAP user name
    std::string accessPW; // EAP password
    std::string cert;     // the server certificate as PEM text

    // The DER bytes of `cert`: the PEM markers and line feeds removed, the rest strict base64.
    // None when that does not decode.
    std::optional<std::vector<std::uint8_t>> certificateData() const;

    bool operator==(const IKEv2Config&) const = default;
};

} // namespace vorka::vpncontrol
