#pragma once

#include "tunnel/openvpn/PathProber.h"

#include <net/if.h>
#include <netinet/in.h>

namespace vorka::tunnel {

// Probes with ICMP echo requests out of the tunnel's device. A datagram ICMP socket where the
// system lets our group have one (net.ipv4.ping_group_range), else a raw one (CAP_NET_RAW).
// An answer counts only from the server's address (never one of ours), in through the tunnel's
// device, to our own identifier and one of our numbers.
class EchoProber final : public PathProber {
public:
    EchoProber();
    ~EchoProber() override;
    EchoProber(const EchoProber&) = delete;
    EchoProber& operator=(const EchoProber&) = delete;

    bool aim(const Target& target) override;
    uint64_t send() override;
    int fd() const override { return fd_; }
    std::vector<uint64_t> answers() override;

private:
    void close();

    int fd_ = -1;
    unsigned device_ = 0;
    bool raw_ = false;  // the answer comes with its IP header
    uint16_t id_ = 0;   // ours; a datagram socket's is the kernel's
    uint64_t sent_ = 0; // the last probe's number
    in_addr server_{};
};

} // namespace vorka::tunnel
