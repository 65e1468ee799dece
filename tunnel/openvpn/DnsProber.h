#pragma once

#include "tunnel/openvpn/PathProber.h"

#include <netinet/in.h>

namespace vorka::tunnel {

// Probes with DNS queries to a server the push named, out of the tunnel's device: a query any
// server answers at once, from what it holds (the root's name servers, no recursion asked), and
// any answer (a refusal too) is a round trip. An answer counts only from the server's port 53,
// in through the tunnel's device, to one of our numbers.
class DnsProber final : public PathProber {
public:
    DnsProber();
    ~DnsProber() override;
    DnsProber(const DnsProber&) = delete;
    DnsProber& operator=(const DnsProber&) = delete;

    bool aim(const Target& target) override;
    uint64_t send() override;
    int fd() const override { return fd_; }
    std::vector<uint64_t> answers() override;

private:
    void close();

    int fd_ = -1;
    unsigned device_ = 0;
    uint16_t idBase_ = 0; // a probe's DNS id is this plus its number
    uint64_t sent_ = 0;
    in_addr server_{};
};

} // namespace vorka::tunnel
