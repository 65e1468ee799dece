#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::net {

struct IPv4Route {
    std::string destination; // dotted quad
    std::string subnetMask;  // dotted quad
    std::optional<std::string> gateway;

    static IPv4Route defaultRoute() { return {"0.0.0.0", "0.0.0.0", std::nullopt}; }
    bool operator==(const IPv4Route&) const = default;
};

struct IPv4Settings {
    std::vector<std::string> addresses;
    std::vector<std::string> subnetMasks;
    std::vector<IPv4Route> includedRoutes;
    std::vector<IPv4Route> excludedRoutes;
    bool operator==(const IPv4Settings&) const = default;
};

struct IPv6Route {
    std::string destination;
    int prefixLength = 0;
    bool operator==(const IPv6Route&) const = default;
};

struct IPv6Settings {
    std::vector<std::string> addresses;
    std::vector<int> prefixLengths;
    std::vector<IPv6Route> includedRoutes;
    std::vector<IPv6Route> excludedRoutes;
    bool operator==(const IPv6Settings&) const = default;
};

struct DNSSettings {
    std::vector<std::string> servers;
    std::vector<std::string> searchDomains;
    // [""] matches every domain.
    std::optional<std::vector<std::string>> matchDomains;
    bool operator==(const DNSSettings&) const = default;
};

// What the tunnel asks the system to apply: addresses, routes, DNS and MTU of the TUN device.
struct TunnelNetworkSettings {
    std::string tunnelRemoteAddress; // the VPN server
    std::string interfaceName;       // the TUN device the engine opened
    std::optional<IPv4Settings> ipv4;
    std::optional<IPv6Settings> ipv6;
    std::optional<DNSSettings> dns;
    std::optional<int> mtu;
    // No device of its own (the kernel carries its ESP, interfaceName is the uplink): the reqid of
    // the IPsec SA its packets are routed into, which alone leads into this tunnel.
    std::optional<std::uint32_t> ipsecReqid;
    bool operator==(const TunnelNetworkSettings&) const = default;

    // Readable one-line form for the log; carries no secret.
    std::string description() const;
};

// The settings as they travel between the provider and vpnd. fromJson throws
// std::invalid_argument when a field is missing or has the wrong type.
nlohmann::json toJson(const TunnelNetworkSettings& settings);
TunnelNetworkSettings fromJson(const nlohmann::json& json);
// An IPsec SA's reqid as JSON carries it; throws std::invalid_argument for anything else.
std::uint32_t ipsecReqidFromJson(const nlohmann::json& reqid);
// One as charon writes it (decimal digits); none for anything else, 0 included.
std::optional<std::uint32_t> ipsecReqidFromText(const std::string& text);

} // namespace vorka::net
