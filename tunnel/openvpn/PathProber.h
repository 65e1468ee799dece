#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorka::tunnel {

// Asks the path through the tunnel whether it carries traffic: a probe to the server's own
// address inside the tunnel, from ours, which only the server answers. Probes are numbered 1, 2, …
// over the prober's life, whatever it aims at.
class PathProber {
public:
    struct Target {
        std::string device; // the tunnel's device
        std::string source; // our IPv4 address in the tunnel
        std::string server; // the server's IPv4 address in the tunnel
    };

    virtual ~PathProber() = default;
    // Aims the probes that follow at `target`; false when none can be sent there.
    virtual bool aim(const Target& target) = 0;
    // Sends one probe; its number, 0 when it could not be sent.
    virtual uint64_t send() = 0;
    // Readable when answers may have come; -1 when there is nothing to watch.
    virtual int fd() const = 0;
    // Reads what came; the numbers of the probes answered.
    virtual std::vector<uint64_t> answers() = 0;
};

} // namespace vorka::tunnel
