/*
 * Turns address text into raw bytes and back into one canonical spelling. packetAddress builds on
 * parseIpAddress, so its results can be compared as plain strings however the address was first
 * written.
 */
#include "platform/net/IpAddress.h"

#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace vorka::net {

std::optional<IpAddress> parseIpAddress(const std::string& text) {
    if (text.find('\0') != std::string::npos) return std::nullopt;
    IpAddress address{AF_INET, {}};
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
    address.family = AF_INET6;
    if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

std::optional<PacketAddress> packetAddress(const std::string& text) {
    const auto address = parseIpAddress(text);
    if (!address) return std::nullopt;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const unsigned char* bytes = address->bytes.data();
    char written[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET)
        inet_ntop(AF_INET, bytes, written, sizeof written);
    else if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0)
        inet_ntop(AF_INET, bytes + 12, written, sizeof written);
    else
        return PacketAddress{inet_ntop(AF_INET6, bytes, written, sizeof written), true};
    return PacketAddress{written, false};
}

} // namespace vorka::net
