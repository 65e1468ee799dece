/*
 * Sends numbered DNS queries from a UDP socket bound to the tunnel's address and turns the replies
 * back into probe numbers. aim() has to succeed first: without a socket, send() gives 0 and
 * answers() an empty list. Both rest on idBase_ and sent_: the id on the wire is base plus number,
 * cut to 16 bits, and answers() undoes that sum. A new aim() leaves sent_ alone, so numbers keep
 * rising.
 */
#include "tunnel/openvpn/DnsProber.h"

#include "tunnel/openvpn/ProbeSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::tunnel {

DnsProber::DnsProber() : idBase_(static_cast<uint16_t>(std::random_device{}())) {}

DnsProber::~DnsProber() {
    close();
}

void DnsProber::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DnsProber::aim(const Target& target) {
    // The old socket goes first, so a failure below leaves fd_ at -1 rather than a socket for the
    // former target.
    close();
    in_addr source{};
    if (::inet_pton(AF_INET, target.source.c_str(), &source) != 1 ||
        ::inet_pton(AF_INET, target.server.c_str(), &server_) != 1 || target.device.empty() ||
        target.device.size() >= IFNAMSIZ || probe::isOwnAddress(server_))
        return false;
    device_ = ::if_nametoindex(target.device.c_str());
    if (!device_) return false;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, target.device.c_str(),
                 static_cast<socklen_t>(target.device.size()));
    probe::askArrival(fd_);
    // The port stays 0, so the kernel picks a free one at bind.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = source;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close();
        return false;
    }
    return true;
}

uint64_t DnsProber::send() {
    if (fd_ < 0) return 0;
    const uint64_t number = sent_ + 1;
    const auto id = static_cast<uint16_t>(idBase_ + number);
    // Header: the id, no flags (a plain query, no recursion), one question: the root, NS, IN.
    const unsigned char query[] = {static_cast<unsigned char>(id >> 8),
                                   static_cast<unsigned char>(id & 0xff),
                                   0,
                                   0,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   2,
                                   0,
                                   1};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    to.sin_addr = server_;
    if (::sendto(fd_, query, sizeof query, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) != static_cast<ssize_t>(sizeof query))
        return 0;
    // Only a query that went out uses up its number; after a failed send the next try takes the
    // same one.
    sent_ = number;
    return number;
}

std::vector<uint64_t> DnsProber::answers() {
    std::vector<uint64_t> out;
    if (fd_ < 0) return out;
    unsigned char buffer[512];
    probe::readAnswers(
        fd_, server_, device_, buffer, [&](std::span<const unsigned char> answer, const sockaddr_in& from) {
            // A DNS header is 12 bytes, and the top bit of its third byte marks a response. The
            // response code is not looked at.
            if (answer.size() < 12 || from.sin_port != htons(53) || !(answer[2] & 0x80)) return;
            const auto id = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
            // The newest probe that went out with this 16-bit id.
            const auto behind = static_cast<uint16_t>(static_cast<uint16_t>(idBase_ + sent_) - id);
            // With idBase_ 65530 and sent_ 10, the newest id is 4: id 2 is 2 behind, so probe 8,
            // while id 65530 is 10 behind and would be probe 0, which was never sent.
            if (behind >= sent_) return;
            out.push_back(sent_ - behind);
        });
    return out;
}

} // namespace vorka::tunnel
