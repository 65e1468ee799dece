#pragma once

#include "api/models/UUID.h"
#include "api/transport/Endpoint.h"

#include <optional>
#include <string>

namespace vorka::api {

// The body of an error report to the server; fields without a value stay off the wire.
struct ErrorDataModel {
    std::optional<std::string> errorType;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> subID;
    std::optional<OSPlatform> os;
    std::optional<std::string> vpnProtocol;
    std::optional<std::string> deviceName;
    std::optional<std::string> serviceType;
    std::optional<std::string> publicIP;

    void encode(KeyedWriter& w) const;
};

// One reported error as the server lists it. The identifier is local: drawn anew on every
// construction and decoding, never read from the JSON.
struct ErrorInfoModel {
    std::string errorType;
    std::string errorCode;
    std::string errorMessage;
    std::string subID;
    OSPlatform os = OSPlatform::macOS;
    std::string vpnProtocol;
    std::string deviceName;
    std::string serviceType;
    std::string publicIP;
    std::string registerDate;
    UUID id;

    static ErrorInfoModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

// A bare code and message, both optional.
struct ErrorModel {
    std::optional<std::string> code;
    std::optional<std::string> message;

    static ErrorModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
