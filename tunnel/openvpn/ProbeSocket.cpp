#include "tunnel/openvpn/ProbeSocket.h"

#include "tunnel/openvpn/DnsProber.h"
#include "tunnel/openvpn/EchoProber.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>

namespace vorka::tunnel::probe {

bool isOwnAddress(in_addr address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true; // no way to tell: never aim there
    bool own = false;
    for (const ifaddrs* entry = list; entry && !own; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in held{};
            std::memcpy(&held, entry->ifa_addr, sizeof held);
            own = held.sin_addr.s_addr == address.s_addr;
        }
    ::freeifaddrs(list);
    // The loopback network answers on any of its addresses.
    return own || (ntohl(address.s_addr) >> 24) == 127;
}

void askArrival(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

bool arrivedOn(const msghdr& message, unsigned device) {
    for (const cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(header))) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO ||
            header->cmsg_len < CMSG_LEN(sizeof(in_pktinfo)))
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        return info.ipi_ifindex > 0 && static_cast<unsigned>(info.ipi_ifindex) == device;
    }
    return false;
}

void readAnswers(int fd, in_addr server, unsigned device, std::span<unsigned char> buffer,
                 const std::function<void(std::span<const unsigned char>, const sockaddr_in&)>& take) {
    for (int read = 0; read < 64; ++read) {
        sockaddr_in from{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // Only the server answers, in through the tunnel.
        if (from.sin_addr.s_addr != server.s_addr || !arrivedOn(message, device)) continue;
        take(buffer.first(static_cast<size_t>(n)), from);
    }
}

namespace {

// Aims the prober of the target's kind; numbers the probes over its own life, whichever sent them.
class TunnelProber final : public PathProber {
public:
    bool aim(const Target& target) override {
        const bool dns = target.kind == Target::Kind::dns;
        if (!inner_ || dns != (dynamic_cast<DnsProber*>(inner_.get()) != nullptr)) {
            offset_ = sent_;
            if (dns)
                inner_ = std::make_unique<DnsProber>();
            else
                inner_ = std::make_unique<EchoProber>();
        }
        return inner_->aim(target);
    }
    uint64_t send() override {
        const uint64_t number = inner_ ? inner_->send() : 0;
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
    uint64_t offset_ = 0; // sent by the probers before this one
    uint64_t sent_ = 0;
};

} // namespace

std::unique_ptr<PathProber> makeTunnelProber() {
    return std::make_unique<TunnelProber>();
}

} // namespace vorka::tunnel::probe
