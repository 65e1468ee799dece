#include "tunnel/openvpn/EchoProber.h"

#include "tunnel/openvpn/ProbeSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/ip.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::tunnel {

namespace {

constexpr char kMarker[] = "vorka-probe";

} // namespace

EchoProber::EchoProber() : id_(static_cast<uint16_t>(std::random_device{}())) {}

EchoProber::~EchoProber() {
    close();
}

void EchoProber::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool EchoProber::aim(const Target& target) {
    close();
    in_addr source{};
    if (::inet_pton(AF_INET, target.source.c_str(), &source) != 1 ||
        ::inet_pton(AF_INET, target.server.c_str(), &server_) != 1 || target.device.empty() ||
        target.device.size() >= IFNAMSIZ || probe::isOwnAddress(server_))
        return false;
    device_ = ::if_nametoindex(target.device.c_str());
    if (!device_) return false;
    // A datagram ICMP socket needs no privilege where the system grants it to our group.
    raw_ = false;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
        raw_ = true;
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) return false;
        const uint32_t onlyReplies = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &onlyReplies, sizeof onlyReplies);
    }
    probe::askArrival(fd_);
    // Out of the tunnel's device and nowhere else, where the system lets us say so; our tunnel
    // address as the source is what the server's answer comes back to in any case.
    ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, target.device.c_str(),
                 static_cast<socklen_t>(target.device.size()));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = source;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close();
        return false;
    }
    return true;
}

uint64_t EchoProber::send() {
    if (fd_ < 0) return 0;
    const uint64_t number = sent_ + 1;
    unsigned char packet[sizeof(icmphdr) + sizeof kMarker]{};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id_);
    header.un.echo.sequence = htons(static_cast<uint16_t>(number));
    std::memcpy(packet, &header, sizeof header);
    std::memcpy(packet + sizeof header, kMarker, sizeof kMarker);
    const uint16_t sum = probe::icmpChecksum(packet);
    std::memcpy(packet + offsetof(icmphdr, checksum), &sum, sizeof sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = server_;
    if (::sendto(fd_, packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(sizeof packet))
        return 0;
    sent_ = number;
    return number;
}

std::vector<uint64_t> EchoProber::answers() {
    std::vector<uint64_t> out;
    if (fd_ < 0) return out;
    unsigned char buffer[1500];
    probe::readAnswers(
        fd_, server_, device_, buffer, [&](std::span<const unsigned char> answer, const sockaddr_in&) {
            size_t at = 0;
            if (raw_) {
                if (answer.size() < sizeof(iphdr)) return;
                at = static_cast<size_t>(answer[0] & 0x0f) * 4;
            }
            if (answer.size() < at + sizeof(icmphdr)) return;
            icmphdr header{};
            std::memcpy(&header, answer.data() + at, sizeof header);
            // A datagram socket's identifier is the kernel's, and it hands us only answers to it.
            if (header.type != ICMP_ECHOREPLY || (raw_ && ntohs(header.un.echo.id) != id_)) return;
            // The newest probe that went out with this 16-bit number.
            const auto behind =
                static_cast<uint16_t>(static_cast<uint16_t>(sent_) - ntohs(header.un.echo.sequence));
            if (behind >= sent_) return;
            out.push_back(sent_ - behind);
        });
    return out;
}

} // namespace vorka::tunnel
