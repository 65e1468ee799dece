#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <optional>
#include <string>
#include <type_traits>

namespace vorka::net::rtnl {

// The readers of the kernel's rtnetlink messages the reachability tracker keeps its state from.
// Each checks every length it reads (the header's, each attribute's) and answers a message it
// cannot read whole with none; none of them throws.

// A link's state: the flags that say whether it carries (up, running, lower up).
struct Link {
    int index = 0;
    std::string name;
    unsigned flags = 0;
    // Counts every loss and return of the carrier: a flap whose events were lost still shows.
    uint32_t carrierChanges = 0;
    bool operator==(const Link&) const = default;
};
std::optional<Link> readLink(const nlmsghdr* message);

// An address of either family, network order (IPv4's in the first 4 bytes).
using AddressBytes = std::array<unsigned char, 16>;

// An IPv4 or IPv6 address on a link: the uplink's own, which a DHCP lease, a router's
// advertisement or a person may take away while the link stays up.
struct Address {
    int index = 0;
    unsigned char family = 0; // AF_INET or AF_INET6
    AddressBytes local{};
    unsigned char prefixLength = 0;
    unsigned char scope = 0; // RT_SCOPE_*
    uint32_t flags = 0;      // IFA_F_*: temporary, tentative, deprecated and the like
    auto operator<=>(const Address&) const = default;
};
std::optional<Address> readAddress(const nlmsghdr* message);

// An IPv4 or IPv6 route, as an event or as the answer to a route lookup.
struct Route {
    unsigned char family = 0;
    uint32_t table = 0;
    unsigned char type = 0; // RTN_*
    unsigned char destinationLength = 0;
    AddressBytes destination{};
    int outputIndex = 0; // 0: none named (a multipath route, or one of no device)
    AddressBytes gateway{};
    AddressBytes source{}; // the address a lookup's answer sends from; zero: none named
    uint32_t priority = 0;
    auto operator<=>(const Route&) const = default;
    // Whether `address`, of the route's family, is within the route's prefix.
    bool covers(const AddressBytes& address) const;
};
std::optional<Route> readRoute(const nlmsghdr* message);

// Hands each whole message of one receive of `length` bytes to `visit`, in order; a message whose
// length does not fit what is left ends the walk, and so does a `visit` that answers false. Every
// netlink walk of ours goes through here: lengths are compared unsigned, so no length however large
// passes as a short one.
template <typename Visit> void forEachMessage(const void* data, std::size_t length, Visit visit) {
    const auto* at = static_cast<const char*>(data);
    while (length >= sizeof(nlmsghdr)) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(at);
        // Copied out: a reader of any bytes may hand a start that is not aligned.
        uint32_t declared = 0;
        std::memcpy(&declared, at + offsetof(nlmsghdr, nlmsg_len), sizeof declared);
        const std::size_t size = declared;
        if (size < sizeof(nlmsghdr) || size > length) return;
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, const nlmsghdr*>, bool>) {
            if (!visit(message)) return;
        } else {
            visit(message);
        }
        const std::size_t step = (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
        if (step >= length) return;
        at += step;
        length -= step;
    }
}

// The error a netlink answer carries: 0 for an acknowledgement, a negative errno, or none when
// the message is no error message or too short to be one.
std::optional<int> readError(const nlmsghdr* message);

} // namespace vorka::net::rtnl
