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

// An address as packets to it carry it (a v4-mapped IPv6 address is IPv4), written by inet_ntop
// from its bytes: nothing of the text that named it is kept.
struct PacketAddress {
    std::string text;
    bool ipv6 = false;
};
std::optional<PacketAddress> packetAddress(const std::string& text);

} // namespace vorka::net
