#include "platform/net/RtnetlinkMessages.h"

#include <arpa/inet.h>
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
        if (attribute->nla_len < sizeof(nlattr) || attribute->nla_len > left) return;
        visit(attribute);
        const std::size_t step = NLA_ALIGN(attribute->nla_len);
        if (step >= left) return;
        at += step;
    }
}

bool u32(const nlattr* attribute, uint32_t& out) {
    if (mnl_attr_validate(attribute, MNL_TYPE_U32) < 0) return false;
    out = mnl_attr_get_u32(attribute);
    return true;
}

} // namespace

std::optional<Link> readLink(const nlmsghdr* message) {
    const auto* info = bodyOf<ifinfomsg>(message);
    if (!info) return std::nullopt;
    Link link;
    link.index = info->ifi_index;
    link.flags = info->ifi_flags & kLinkStateFlags;
    forEachAttribute<ifinfomsg>(message, [&](const nlattr* attribute) {
        const auto type = mnl_attr_get_type(attribute);
        if (type == IFLA_IFNAME) {
            const auto* text = static_cast<const char*>(mnl_attr_get_payload(attribute));
            link.name.assign(text, ::strnlen(text, mnl_attr_get_payload_len(attribute)));
        } else if (type == IFLA_CARRIER_CHANGES) {
            u32(attribute, link.carrierChanges);
        }
    });
    return link;
}

std::optional<Address> readAddress(const nlmsghdr* message) {
    const auto* info = bodyOf<ifaddrmsg>(message);
    if (!info || info->ifa_family != AF_INET || info->ifa_prefixlen > 32) return std::nullopt;
    Address address;
    address.index = static_cast<int>(info->ifa_index);
    address.prefixLength = info->ifa_prefixlen;
    std::optional<uint32_t> local, peer;
    forEachAttribute<ifaddrmsg>(message, [&](const nlattr* attribute) {
        uint32_t value = 0;
        const auto type = mnl_attr_get_type(attribute);
        if ((type == IFA_LOCAL || type == IFA_ADDRESS) && u32(attribute, value))
            (type == IFA_LOCAL ? local : peer) = value;
    });
    // IFA_ADDRESS is the peer's on a point-to-point link; IFA_LOCAL, where given, is ours.
    if (!local) local = peer;
    if (!local) return std::nullopt;
    address.local = *local;
    return address;
}

bool Route::covers(uint32_t address) const {
    if (family != AF_INET) return false;
    if (destinationLength == 0) return true;
    if (destinationLength > 32) return false;
    const uint32_t mask = htonl(~uint32_t{0} << (32 - destinationLength));
    return (address & mask) == (destination & mask);
}

std::optional<Route> readRoute(const nlmsghdr* message) {
    const auto* info = bodyOf<rtmsg>(message);
    if (!info || (info->rtm_family != AF_INET && info->rtm_family != AF_INET6) ||
        info->rtm_dst_len > (info->rtm_family == AF_INET ? 32 : 128))
        return std::nullopt;
    const bool ipv4 = info->rtm_family == AF_INET;
    Route route;
    route.family = info->rtm_family;
    route.table = info->rtm_table;
    route.type = info->rtm_type;
    route.destinationLength = info->rtm_dst_len;
    forEachAttribute<rtmsg>(message, [&](const nlattr* attribute) {
        uint32_t value = 0;
        if (!u32(attribute, value)) return;
        switch (mnl_attr_get_type(attribute)) {
        case RTA_TABLE:
            route.table = value;
            break;
        case RTA_DST:
            if (ipv4) route.destination = value;
            break;
        case RTA_OIF:
            route.outputIndex = static_cast<int>(value);
            break;
        case RTA_GATEWAY:
            if (ipv4) route.gateway = value;
            break;
        case RTA_PRIORITY:
            route.priority = value;
            break;
        default:
            break;
        }
    });
    return route;
}

std::optional<int> readError(const nlmsghdr* message) {
    if (message->nlmsg_type != NLMSG_ERROR) return std::nullopt;
    const auto* error = bodyOf<nlmsgerr>(message);
    if (!error) return std::nullopt;
    return error->error;
}

} // namespace vorka::net::rtnl
