/*
 * Turns raw rtnetlink messages into plain link, address and route values, and an error message
 * into its number. The link, address and route readers first take the fixed part through bodyOf(),
 * which refuses a message too short for it, then walk the attributes, which fill in or override
 * what the fixed part gave. An attribute that is missing or of an unusable length leaves the field
 * as it was. Results are copies, so the receive buffer may be reused once a reader returns. The
 * readers trust nlmsg_len to lie within the received bytes, which forEachMessage() checks before
 * handing a message on.
 */
#include "platform/net/RtnetlinkMessages.h"

#include <cstring>
#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace vorka::net::rtnl {

namespace {

// IFF_UP, IFF_RUNNING and IFF_LOWER_UP (1 << 16, not in <net/if.h>).
constexpr unsigned kLinkStateFlags = 0x1u | 0x40u | (1u << 16);

// The message's fixed part, where the message is long enough to hold it.
template <typename Body> const Body* bodyOf(const nlmsghdr* message) {
    // For an rtmsg this asks for 28 bytes: 16 of header and 12 of body.
    if (message->nlmsg_len < mnl_nlmsg_size(sizeof(Body))) return nullptr;
    return static_cast<const Body*>(mnl_nlmsg_get_payload(message));
}

// Hands each attribute after the fixed part to `visit`, within the message's own length (not its
// aligned end, which may lie past what was received); one that overruns it ends the walk.
template <typename Body, typename Visit> void forEachAttribute(const nlmsghdr* message, Visit visit) {
    const auto* begin = reinterpret_cast<const char*>(message);
    const char* end = begin + message->nlmsg_len;
    const char* at = begin + NLMSG_SPACE(sizeof(Body));
    while (at < end && static_cast<std::size_t>(end - at) >= sizeof(nlattr)) {
        const auto* attribute = reinterpret_cast<const nlattr*>(at);
        const std::size_t left = static_cast<std::size_t>(end - at);
        // A length below the attribute's own header must end the walk: a length of 0 would give a
        // step of 0 and loop forever.
        if (attribute->nla_len < sizeof(nlattr) || attribute->nla_len > left) return;
        visit(attribute);
        const std::size_t step = NLA_ALIGN(attribute->nla_len);
        // The last attribute's padding may be missing from the message's length: with 9 bytes
        // left, an attribute of 9 steps 12, so the walk ends here before `at` passes `end`.
        if (step >= left) return;
        at += step;
    }
}

bool u32(const nlattr* attribute, uint32_t& out) {
    // A payload shorter than four bytes leaves `out` untouched, so callers keep their earlier
    // value.
    if (mnl_attr_validate(attribute, MNL_TYPE_U32) < 0) return false;
    out = mnl_attr_get_u32(attribute);
    return true;
}

bool knownFamily(unsigned char family) {
    return family == AF_INET || family == AF_INET6;
}

// Any family but AF_INET counts as 128 bits, so callers check knownFamily() first.
unsigned bitsOf(unsigned char family) {
    return family == AF_INET ? 32 : 128;
}

// An address of `family` (of exactly its length), into the front of `out`.
bool ip(const nlattr* attribute, unsigned char family, AddressBytes& out) {
    const std::size_t length = bitsOf(family) / 8;
    if (mnl_attr_get_payload_len(attribute) != length) return false;
    // Clears the 12 bytes an IPv4 address leaves unused, since comparisons of addresses and routes
    // take in all 16.
    out = {};
    std::memcpy(out.data(), mnl_attr_get_payload(attribute), length);
    return true;
}

} // namespace

std::optional<Link> readLink(const nlmsghdr* message) {
    const auto* info = bodyOf<ifinfomsg>(message);
    if (!info) return std::nullopt;
    Link link;
    link.index = info->ifi_index;
    // Other flags are dropped so that a change in them does not make two readings of a link
    // differ.
    link.flags = info->ifi_flags & kLinkStateFlags;
    forEachAttribute<ifinfomsg>(message, [&](const nlattr* attribute) {
        const auto type = mnl_attr_get_type(attribute);
        if (type == IFLA_IFNAME) {
            const auto* text = static_cast<const char*>(mnl_attr_get_payload(attribute));
            // The name ends at its NUL or at the payload's end, whichever comes first.
            link.name.assign(text, ::strnlen(text, mnl_attr_get_payload_len(attribute)));
        } else if (type == IFLA_CARRIER_CHANGES) {
            u32(attribute, link.carrierChanges);
        }
    });
    return link;
}

std::optional<Address> readAddress(const nlmsghdr* message) {
    const auto* info = bodyOf<ifaddrmsg>(message);
    if (!info || !knownFamily(info->ifa_family) || info->ifa_prefixlen > bitsOf(info->ifa_family))
        return std::nullopt;
    Address address;
    address.index = static_cast<int>(info->ifa_index);
    address.family = info->ifa_family;
    address.prefixLength = info->ifa_prefixlen;
    address.scope = info->ifa_scope;
    address.flags = info->ifa_flags;
    std::optional<AddressBytes> local, peer;
    forEachAttribute<ifaddrmsg>(message, [&](const nlattr* attribute) {
        AddressBytes value{};
        const auto type = mnl_attr_get_type(attribute);
        if ((type == IFA_LOCAL || type == IFA_ADDRESS) && ip(attribute, address.family, value))
            (type == IFA_LOCAL ? local : peer) = value;
        else if (type == IFA_FLAGS) // all the flags, where the fixed part has room for the low 8
            u32(attribute, address.flags);
    });
    // IFA_ADDRESS is the peer's on a point-to-point link; IFA_LOCAL, where given, is ours.
    if (!local) local = peer;
    // With neither attribute readable there is no address to report.
    if (!local) return std::nullopt;
    address.local = *local;
    return address;
}

bool Route::covers(const AddressBytes& address) const {
    if (!knownFamily(family) || destinationLength > bitsOf(family)) return false;
    const std::size_t whole = destinationLength / 8;
    const unsigned rest = destinationLength % 8;
    if (std::memcmp(address.data(), destination.data(), whole) != 0) return false;
    // Needed for /128 too, where the index `whole` would be 16, past the array's end.
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xFFu << (8 - rest));
    return (address[whole] & mask) == (destination[whole] & mask);
}

std::optional<Route> readRoute(const nlmsghdr* message) {
    const auto* info = bodyOf<rtmsg>(message);
    if (!info || !knownFamily(info->rtm_family) || info->rtm_dst_len > bitsOf(info->rtm_family))
        return std::nullopt;
    Route route;
    route.family = info->rtm_family;
    route.table = info->rtm_table;
    route.type = info->rtm_type;
    route.destinationLength = info->rtm_dst_len;
    forEachAttribute<rtmsg>(message, [&](const nlattr* attribute) {
        uint32_t value = 0;
        switch (mnl_attr_get_type(attribute)) {
        case RTA_TABLE:
            // The fixed part has one byte for the table, so a number above 255 is only known from
            // this attribute.
            if (u32(attribute, value)) route.table = value;
            break;
        case RTA_DST:
            ip(attribute, route.family, route.destination);
            break;
        case RTA_OIF:
            if (u32(attribute, value)) route.outputIndex = static_cast<int>(value);
            break;
        case RTA_GATEWAY:
            ip(attribute, route.family, route.gateway);
            break;
        case RTA_PREFSRC:
            ip(attribute, route.family, route.source);
            break;
        case RTA_PRIORITY:
            if (u32(attribute, value)) route.priority = value;
            break;
        default:
            break;
        }
    });
    return route;
}

std::optional<int> readError(const nlmsghdr* message) {
    // None here looks the same as none for a short body, so a caller that must tell them apart
    // checks the type itself, as readNetlinkDump() does.
    if (message->nlmsg_type != NLMSG_ERROR) return std::nullopt;
    const auto* error = bodyOf<nlmsgerr>(message);
    if (!error) return std::nullopt;
    return error->error;
}

} // namespace vorka::net::rtnl
