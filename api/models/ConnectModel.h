#pragma once

#include "api/transport/Endpoint.h"

#include <optional>
#include <string>

namespace vorka::api {

// The body of the connect operation: which line, tunnel kind, platform and device.
struct ConnectDataModel {
    std::string subID;
    std::string type; // "ovpn" or "ikev2"
    OSPlatform os = OSPlatform::macOS;
    std::optional<std::string> deviceID;

    void encode(KeyedWriter& w) const;
};

// The access data of a line. The provider sends it back to the app in the same JSON form.
struct ConnectModel {
    std::string publicIP;
    std::string serverIP;
    std::string accessID;
    std::string accessPassword;
    std::string cert; // the OpenVPN profile text, or the IKEv2 server certificate

    static ConnectModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// The body of the terminate operation.
struct SubIDDeviceDataModel {
    std::string subID;
    std::string deviceID;

    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
