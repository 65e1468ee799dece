#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorka::net {

// What a tunnel's routing carries, and what it sends outside by design: all the guard needs to let
// out exactly that by any device but the tunnel's.
struct GuardRules {
    std::string device; // the tunnel's own device; empty where it has none (kernel IPsec)
    bool ipsec = false; // a packet routed into an IPsec SA is the tunnel's (its plain form)
    struct Family {
        bool all = false;                 // the family's default is the tunnel's
        std::vector<std::string> carried; // else the prefixes it carries
        std::vector<std::string> outside; // the server, the exclusions: out by the uplink
        bool any() const { return all || !carried.empty(); }
        bool operator==(const Family&) const = default;
    };
    Family v4, v6;
    std::optional<unsigned> exemptUid; // whose sockets never take the tunnel (openvpn's)
    // Prefixes of an IKE server: its IKE (UDP 500, 4500) and ESP go by the uplink, nothing else.
    std::vector<std::string> ikeServers;
    bool any() const { return v4.any() || v6.any(); }
    bool operator==(const GuardRules&) const = default;
};

// Holds the member's traffic to the tunnel below its routing, whatever another program does to the
// routes meanwhile: a packet the tunnel's routing would carry never leaves by another device.
class PacketGuard {
public:
    virtual ~PacketGuard() = default;
    // Replaces what is held in one step, never a moment without it. Throws std::runtime_error, and
    // then holds what it held before.
    virtual void hold(const GuardRules& rules) = 0;
    // Lets everything out again; safe when nothing is held. Throws std::runtime_error.
    virtual void release() = 0;
    // Makes the held rules again: `always` after another program removed them, else only where
    // the subnets of this machine's links have changed since. Throws std::runtime_error.
    virtual void reassert(bool always) = 0;
};

// The guard as the nftables table `inet vorka_guard`: its output and forward chains refuse (a TCP
// reset, an ICMP "administratively prohibited", so a sender fails at once) and its postrouting
// chain drops what a later change of route would still send; all three let out first what the
// tunnel's routing sends outside by design: anything to the tunnel's device or this machine, the
// server and the exclusions, the subnets of this machine's links (read again as they change),
// DHCP, IPv6 neighbour discovery and link-local destinations, and the exempt user's sockets.
class NftablesPacketGuard final : public PacketGuard {
public:
    static constexpr const char* kTable = "vorka_guard";
    // IKEv2's, which outlives vpnd with charon's tunnel while OpenVPN's never does.
    static constexpr const char* kIKEv2Table = "vorka_ikev2_guard";

    explicit NftablesPacketGuard(std::string table = kTable) : table_(std::move(table)) {}

    void hold(const GuardRules& rules) override;
    void release() override;
    void reassert(bool always) override;

    // What hold() hands to nftables, as its JSON batch. Every prefix must be one of its family
    // and the device a name the kernel takes (throws std::invalid_argument); they reach the batch
    // as this program writes them.
    static nlohmann::json holdBatch(const GuardRules& rules, const std::vector<std::string>& linkSubnets,
                                    const std::string& table = kTable);
    static nlohmann::json releaseBatch(const std::string& table = kTable);
    // The subnets of this machine's links but `device` and the loopback, as the kernel lists them now.
    static std::vector<std::string> linkSubnets(const std::string& device);

private:
    std::string table_;
    std::optional<GuardRules> held_;
    std::vector<std::string> subnets_;
};

} // namespace vorka::net
