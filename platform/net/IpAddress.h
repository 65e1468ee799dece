#pragma once

#include <array>
#include <optional>
#include <string>

namespace vorka::net {

struct IpAddress {
    int family; // AF_INET or AF_INET6
    std::array<unsigned char, 16> bytes;
};

// The address `text` names when it is exactly an IPv4 or IPv6 address and nothing else: inet_pton
// alone stops reading at a NUL.
std::optional<IpAddress> parseIpAddress(const std::string& text);

} // namespace vorka::net
