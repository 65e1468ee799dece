/*
 * Sends probes through one inner prober at a time and gives them a single run of numbers. aim()
 * must come first: until then send() returns 0 and fd() returns -1.
 */
#include "tunnel/openvpn/TunnelProber.h"

#include "tunnel/openvpn/DnsProber.h"
#include "tunnel/openvpn/EchoProber.h"

#include <optional>

namespace vorka::tunnel::probe {

namespace {

class TunnelProber final : public PathProber {
public:
    bool aim(const Target& target) override {
        if (!inner_ || kind_ != target.kind) {
            // After 5 echo probes, the DNS prober's number 1 becomes 6, so answers never get mixed
            // up between the two. The old prober goes, and its outstanding answers with it.
            offset_ = sent_;
            kind_ = target.kind;
            if (target.kind == Target::Kind::dns)
                inner_ = std::make_unique<DnsProber>();
            else
                inner_ = std::make_unique<EchoProber>();
        }
        return inner_->aim(target);
    }
    uint64_t send() override {
        const uint64_t number = inner_ ? inner_->send() : 0;
        // 0 means nothing was sent; adding the offset would make it look like an earlier probe.
        if (!number) return 0;
        sent_ = offset_ + number;
        return sent_;
    }
    int fd() const override { return inner_ ? inner_->fd() : -1; }
    std::vector<uint64_t> answers() override {
        std::vector<uint64_t> out;
        if (inner_)
            for (const uint64_t number : inner_->answers())
                out.push_back(offset_ + number);
        return out;
    }

private:
    std::unique_ptr<PathProber> inner_;
    Target::Kind kind_ = Target::Kind::echo; // inner_'s
    uint64_t offset_ = 0;                    // sent by the probers before inner_
    uint64_t sent_ = 0;
};

} // namespace

std::unique_ptr<PathProber> makeTunnelProber() {
    return std::make_unique<TunnelProber>();
}

} // namespace vorka::tunnel::probe
