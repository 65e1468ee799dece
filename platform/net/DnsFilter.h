#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorka::net {

// While a tunnel's DNS servers are in place, lookups may leave this machine only to them and only
// through the tunnel, whatever another program writes into the resolver meanwhile. DNS is TCP or
// UDP to port 53 or 853 (DNS over TLS, and over QUIC); to this machine itself (a local stub
// resolver, whose own queries out are filtered in turn) it stays free. The rest is refused at
// once (a TCP reset, an ICMP port unreachable), so that a resolver moves on instead of waiting.
class DnsFilter {
public:
    virtual ~DnsFilter() = default;
    // Lets DNS out to `servers` through `device` only (where the kernel carries the tunnel's ESP,
    // `device` is the uplink: into the IPsec SA `ipsecReqid` only), replacing what was held in one
    // step. Throws std::runtime_error, and then holds what it held before.
    virtual void hold(const std::string& device, std::optional<std::uint32_t> ipsecReqid,
                      const std::vector<std::string>& servers) = 0;
    // Lets all DNS out again but to the servers an ended tunnel's refusal still holds, until it
    // expires; safe to call when nothing is held. Throws std::runtime_error.
    virtual void release() = 0;
    // A tunnel's end: lets all DNS out again but to `servers`, its own, which stay refused by every
    // way for one resolver time-out more, in the same step. A lookup the end caught in flight would
    // send its retries to them by the uplink, its search domains and all. None: release(), which
    // leaves an earlier end's refusal as it is. Throws std::runtime_error.
    virtual void releaseRefusing(const std::vector<std::string>& servers) = 0;
};

// The filter as a table of its own in the kernel's nftables, family inet: other tables (the
// administrator's firewall) neither see it nor can undo a refusal of it. It belongs to the network
// namespace of the process that holds it, and lives until released or until a reboot.
// A tunnel's servers refused after its end are kept in a table of their own, in sets whose elements
// the kernel lets expire: nothing of this process has to outlive them, and the table then refuses
// nothing until the next hold replaces it or a release finds it expired and removes it.
class NftablesDnsFilter final : public DnsFilter {
public:
    static constexpr const char* kTable = "vorka_dns";
    // Where an ended tunnel's servers are refused: kTable is there only while a tunnel holds it.
    static constexpr const char* kEndedTable = "vorka_dns_ended";
    // glibc's resolver waits this long for an answer before it sends a query again.
    static constexpr std::chrono::seconds kResolverTimeout{5};

    explicit NftablesDnsFilter(std::chrono::seconds refusedAfterEnd = kResolverTimeout)
        : refusedAfterEnd_(refusedAfterEnd) {}

    void hold(const std::string& device, std::optional<std::uint32_t> ipsecReqid,
              const std::vector<std::string>& servers) override;
    void release() override;
    void releaseRefusing(const std::vector<std::string>& servers) override;

    // What hold() hands to nftables, as its JSON batch. `servers` must be addresses (throws
    // std::invalid_argument); they reach the batch as this program writes them, never as given.
    // A tunnel with a device of its own (a TUN device: openvpn's, or charon's userspace ESP)
    // is left through that device; one without (kernel ESP) by a route into its IPsec SA, or,
    // with no reqid known (a record of an older vpnd), into any IPsec SA or over a TUN device.
    static nlohmann::json holdBatch(const std::string& device, bool tunDevice,
                                    std::optional<std::uint32_t> ipsecReqid,
                                    const std::vector<std::string>& servers);
    // What releaseRefusing() hands to nftables; `servers` as for holdBatch().
    static nlohmann::json releaseBatch(const std::vector<std::string>& servers,
                                       std::chrono::seconds refusedFor);
    // True when `device` is a TUN device (no link layer: openvpn's, charon's ipsec0).
    static bool isTunDevice(const std::string& device);
    // How long `listed`, the ended table as nftables lists it in JSON, still refuses a server
    // (whole seconds, rounded up); zero when it refuses none.
    static std::chrono::seconds refusalLeft(const nlohmann::json& listed);
    // The same of the kernel's ended table now. Throws std::runtime_error.
    std::chrono::seconds endedRefusalLeft() const;

private:
    std::chrono::seconds refusedAfterEnd_;
};

} // namespace vorka::net
