#pragma once

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <span>
#include <sys/socket.h>

namespace vorka::tunnel::probe {

// Whether `address` is one of this host's: a probe to it would be answered here, whatever became
// of the path.
bool isOwnAddress(in_addr address);

// Opens the socket's way to what it is to receive: the device each datagram came in on
// (IP_PKTINFO), read back by arrivedOn.
void askArrival(int fd);
// Whether a datagram read with recvmsg came in on the device numbered `device`.
bool arrivedOn(const msghdr& message, unsigned device);

// The Internet checksum of an ICMP message whose checksum field is zero, in network order.
uint16_t icmpChecksum(std::span<const unsigned char> message);

// Reads what waits on `fd` without blocking and hands `take` each datagram that came from `server`
// in on `device`, with its sender. A bounded batch of 64: a server flooding us cannot hold the
// adapter's thread here; the rest is read on the loop's next turn.
void readAnswers(int fd, in_addr server, unsigned device, std::span<unsigned char> buffer,
                 const std::function<void(std::span<const unsigned char>, const sockaddr_in&)>& take);

} // namespace vorka::tunnel::probe
