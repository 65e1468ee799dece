#pragma once

#include "tunnel/openvpn/PathProber.h"

#include <memory>

namespace vorka::tunnel::probe {

// A prober for every kind of target: a DNS query (DnsProber) or an ICMP echo (EchoProber), the
// one of the target's kind made anew where the kind changes. Its probes are numbered over its own
// life, whichever prober sent them.
std::unique_ptr<PathProber> makeTunnelProber();

} // namespace vorka::tunnel::probe
