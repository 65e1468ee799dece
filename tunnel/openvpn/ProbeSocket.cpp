/*
 * Helpers for sockets that probe an address through one network device and must know which device
 * an answer came in on. askArrival has to run on a socket before readAnswers, since arrivedOn
 * finds the device only in the control data this turns on. readAnswers drops what fails the sender
 * or device test and passes the rest to the caller's function.
 */
#include "tunnel/openvpn/ProbeSocket.h"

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
        // The length test makes sure that a whole in_pktinfo is there before it is copied out.
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO ||
            header->cmsg_len < CMSG_LEN(sizeof(in_pktinfo)))
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        return info.ipi_ifindex > 0 && static_cast<unsigned>(info.ipi_ifindex) == device;
    }
    return false;
}

uint16_t icmpChecksum(std::span<const unsigned char> message) {
    uint32_t sum = 0;
    // Bytes 08 00 00 00 00 01 00 01 add up to 0x0802, and the result is its complement, 0xf7fd.
    for (size_t i = 0; i + 1 < message.size(); i += 2)
        sum += static_cast<uint32_t>(message[i] << 8 | message[i + 1]);
    if (message.size() % 2) sum += static_cast<uint32_t>(message.back() << 8);
    // One fold can carry again: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum));
}

void readAnswers(int fd, in_addr server, unsigned device, std::span<unsigned char> buffer,
                 const std::function<void(std::span<const unsigned char>, const sockaddr_in&)>& take) {
    // Interrupted reads and dropped datagrams count towards the 64 too.
    for (int read = 0; read < 64; ++read) {
        sockaddr_in from{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
        // Built anew each round, because recvmsg overwrites the lengths in it.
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
        // The next read reuses the buffer, so `take` must copy what it wants to keep.
        take(buffer.first(static_cast<size_t>(n)), from);
    }
}

} // namespace vorka::tunnel::probe
