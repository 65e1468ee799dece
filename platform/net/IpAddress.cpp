#include "platform/net/IpAddress.h"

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

} // namespace vorka::net
