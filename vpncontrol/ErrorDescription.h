#pragma once

#include <exception>
#include <string>

namespace vorka::vpncontrol {

// What an error report says of an error that has no report of its own: a stable domain, one
// numeric code per case and a readable description. The platform's VPN errors keep the
// platform's domain and codes; our own error types are their own domains, coded by case in
// declaration order.
struct ErrorDescription {
    std::string domain;
    long code = 0;
    std::string description;
};

ErrorDescription describeError(const std::exception_ptr& error);

// The platform's domain of VPN configuration errors.
inline constexpr const char* vpnErrorDomain = "NEVPNErrorDomain";

} // namespace vorka::vpncontrol
