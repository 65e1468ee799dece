#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorka::tunnel {

// Asks the path through the tunnel whether it carries traffic: a probe to an address inside the
// tunnel that only the far side answers, from ours, out of the tunnel's device. Probes are
// numbered 1, 2, … over the prober's life, whatever it aims at.
class PathProber {
public:
    struct Target {
        std::string device; // the tunnel's device
        std::string source; // our IPv4 address in the tunnel
        std::string server; // the IPv4 address asked
        // dns: a DNS query to a server the push named; echo: an ICMP echo to the server's address
        enum class Kind { echo, dns } kind = Kind::echo;

        bool operator==(const Target&) const = default;
    };

    virtual ~PathProber() = default;
    // Aims the probes that follow at `target`; false when none can be sent there (an address of
    // this host among them: the host itself would answer).
    virtual bool aim(const Target& target) = 0;
    // Sends one probe; its number, 0 when it could not be sent.
    virtual uint64_t send() = 0;
    // Readable when answers may have come; -1 when there is nothing to watch.
    virtual int fd() const = 0;
    // Reads what came; the numbers of the probes answered, by the target, in through the tunnel's
    // device.
    virtual std::vector<uint64_t> answers() = 0;
};

} // namespace vorka::tunnel
