/*
 * Decides which of the kernel's rtnetlink messages matter to a RoutingWatch, at two depths.
 * routingFilter() turns the watch into a socket filter program that sorts messages by their raw
 * bytes; routingChangeOf() decodes a message into a RoutingChange, which concerns() holds against
 * the same watch. The filter is the coarser of the two: what it cannot read or name it lets
 * through, so concerns() still has to be asked. A change to what one side counts as news has to be
 * made on the other too, or the filter drops messages that concerns() would want.
 */
#include "platform/net/RoutingWatch.h"

#include "platform/net/SocketFilter.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <stdexcept>

namespace vorka::net {

namespace {

// Our own mark (RoutingTable.cpp): what we made ourselves is no news.
constexpr unsigned char kOurProtocol = 86;

// Empty for index 0 and for a device that is gone by now; concerns() takes an empty name as a
// match, so such an event isn't lost.
std::string deviceName(unsigned index) {
    char name[IF_NAMESIZE] = {};
    return index != 0 && if_indextoname(index, name) ? name : "";
}

// Each attribute of `message` past its body of `body` bytes that fits what is left.
template <typename Visit> void eachAttribute(const nlmsghdr* message, size_t body, Visit visit) {
    const auto* attribute = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, body));
    const auto* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
    // The length left is signed: should a short message put the first attribute past the end, it
    // is negative and mnl_attr_ok() ends the loop at once.
    for (; mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)));
         attribute = mnl_attr_next(attribute))
        visit(attribute);
}

} // namespace

// Returns nullopt for what is no news: a rule or route added under our mark, the local table's
// routes, and message types not handled here.
std::optional<RoutingChange> routingChangeOf(const nlmsghdr* message) {
    RoutingChange change;
    const uint16_t type = message->nlmsg_type;
    switch (type) {
    case RTM_NEWRULE:
    case RTM_DELRULE: {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(fib_rule_hdr))) return change;
        change.kind = RoutingChange::Kind::rule;
        change.ipv6 = static_cast<const fib_rule_hdr*>(NLMSG_DATA(message))->family == AF_INET6;
        bool ours = false;
        // Only an added rule is tested for our mark. A deleted one is news even if it was ours,
        // since it may have to be made again.
        if (type == RTM_NEWRULE)
            eachAttribute(message, sizeof(fib_rule_hdr), [&](const nlattr* attribute) {
                ours = ours || (mnl_attr_get_type(attribute) == FRA_PROTOCOL &&
                                mnl_attr_validate(attribute, MNL_TYPE_U8) >= 0 &&
                                mnl_attr_get_u8(attribute) == kOurProtocol);
            });
        if (ours) return std::nullopt;
        return change;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        change.kind = RoutingChange::Kind::route;
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return change;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(message));
        if (type == RTM_NEWROUTE && rt->rtm_protocol == kOurProtocol) return std::nullopt;
        change.ipv6 = rt->rtm_family == AF_INET6;
        // The header's table is one byte, so a table such as 30315 doesn't fit; RTA_TABLE, when
        // present, overrides it below.
        change.table = rt->rtm_table;
        unsigned char destination[16] = {};
        const size_t size = change.ipv6 ? 16 : 4;
        eachAttribute(message, sizeof(rtmsg), [&](const nlattr* attribute) {
            const uint16_t kind = mnl_attr_get_type(attribute);
            if (kind == RTA_TABLE && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                change.table = mnl_attr_get_u32(attribute);
            if (kind == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                change.device = deviceName(mnl_attr_get_u32(attribute));
            // The exact size for the family is required, so the copy can't overrun the 16 bytes or
            // leave an address half filled.
            if (kind == RTA_DST && mnl_attr_get_payload_len(attribute) == size)
                std::memcpy(destination, mnl_attr_get_payload(attribute), size);
        });
        if (change.table == RT_TABLE_LOCAL) return std::nullopt;
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(change.ipv6 ? AF_INET6 : AF_INET, destination, text, sizeof text);
        change.prefix = std::string(text) + "/" + std::to_string(rt->rtm_dst_len);
        return change;
    }
    case RTM_DELADDR:
        change.kind = RoutingChange::Kind::address;
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg)))
            change.device = deviceName(static_cast<const ifaddrmsg*>(NLMSG_DATA(message))->ifa_index);
        return change;
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        // One set down loses its IPv4 routes without an event of their own.
        change.kind = RoutingChange::Kind::link;
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return change;
        // The name comes from the message itself: after RTM_DELLINK the index can no longer be
        // looked up.
        eachAttribute(message, sizeof(ifinfomsg), [&](const nlattr* attribute) {
            if (mnl_attr_get_type(attribute) == IFLA_IFNAME &&
                mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) >= 0)
                change.device = mnl_attr_get_str(attribute);
        });
        return change;
    }
    default:
        return std::nullopt;
    }
}

// `everything` wins over the rest. Otherwise each rule counts, a route counts by its table, and
// one in the main table also by its prefix. Prefixes are compared as text, so mainPrefixes must
// hold them as inet_ntop writes them, with the family beside them.
bool RoutingWatch::concerns(const RoutingChange& change) const {
    if (everything) return true;
    if (none()) return false;
    switch (change.kind) {
    case RoutingChange::Kind::rule:
        return true;
    case RoutingChange::Kind::route:
        return tables.count(change.table) > 0 ||
               (change.table == RT_TABLE_MAIN && mainPrefixes.count({change.ipv6, change.prefix}) > 0);
    case RoutingChange::Kind::address:
    case RoutingChange::Kind::link:
        return change.device.empty() || devices.count(change.device) > 0;
    }
    return true;
}

namespace {

// Where the kernel's messages keep what the program reads: each body follows the 16 bytes of
// its header.
constexpr uint32_t kType = 4;                   // nlmsghdr's nlmsg_type
constexpr uint32_t kRouteLength = 17;           // rtmsg's rtm_dst_len
constexpr uint32_t kRouteTable = 20;            // rtmsg's rtm_table
constexpr uint32_t kRouteProtocol = 21;         // rtmsg's rtm_protocol
// Both bodies have the index 4 bytes in (16 + 4), so writeDevices() can use one offset for links
// and addresses.
constexpr uint32_t kIndex = 20;                 // ifinfomsg's ifi_index, ifaddrmsg's ifa_index
constexpr uint32_t kRouteAttributes = 16 + 12;  // past rtmsg
constexpr uint32_t kLinkAttributes = 16 + 16;   // past ifinfomsg
// A filter's load past the end of a message ends the program and drops it, so the length is tested
// before any fixed offset is read.
constexpr uint32_t kShortest = kLinkAttributes; // what is shorter is let through unread
static_assert(sizeof(rtmsg) == 12 && sizeof(ifinfomsg) == 16 && sizeof(nlmsghdr) == 16);

struct Prefix {
    bool ipv6 = false;
    uint32_t length = 0;
    unsigned char bytes[16] = {};
};

std::optional<Prefix> parsePrefix(bool ipv6, const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    Prefix prefix;
    prefix.ipv6 = ipv6;
    try {
        prefix.length = static_cast<uint32_t>(std::stoul(text.substr(slash + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (prefix.length > (ipv6 ? 128u : 32u) ||
        inet_pton(ipv6 ? AF_INET6 : AF_INET, text.substr(0, slash).c_str(), prefix.bytes) != 1)
        return std::nullopt;
    return prefix;
}

// The main table's routes: those of `prefixes` only.
void writeMainRoutes(SocketFilter& f, const std::vector<Prefix>& prefixes) {
    const auto v4 = f.label(), v6 = f.label();
    f.set(kRouteAttributes);
    f.setX(RTA_DST);
    // Leaves the attribute's offset, or 0 when there is none. Once moved to X it stays there
    // through all the comparisons below.
    f.findAttribute();
    f.acceptIf(0); // a default route: let through
    f.toX();
    f.loadHalfAtX(0);
    // An attribute's length counts its own 4-byte header: 8 for an IPv4 destination, 20 for an
    // IPv6 one. Netlink writes numbers in host order but filter loads read them big-endian, hence
    // wire16() and wire32() around the constants.
    f.goToIf(SocketFilter::wire16(4 + 4), v4);
    f.goToIf(SocketFilter::wire16(4 + 16), v6);
    f.accept(); // unreadable
    // Each family's block ends in a drop, so IPv4 code never runs on into the IPv6 block; a family
    // without prefixes is just that drop.
    for (const bool ipv6 : {false, true}) {
        f.place(ipv6 ? v6 : v4);
        for (const auto& prefix : prefixes) {
            if (prefix.ipv6 != ipv6) continue;
            const auto next = f.label();
            f.loadByte(kRouteLength);
            f.goToUnless(prefix.length, next);
            // The whole address is compared, one word for IPv4 and four for IPv6, not just its
            // first `length` bits. The bytes are in network order already, so word() is used here,
            // not wire32().
            for (uint32_t word = 0; word < (ipv6 ? 4u : 1u); ++word) {
                f.loadWordAtX(4 + 4 * word);
                f.goToUnless(SocketFilter::word(prefix.bytes + 4 * word), next);
            }
            f.accept();
            f.place(next);
        }
        f.drop();
    }
}

// A link's or an address's: by its index, a link by its name too.
void writeDevices(SocketFilter& f, const RoutingWatch& watch, const std::vector<uint32_t>& indexes,
                  bool link) {
    f.loadWord(kIndex);
    f.acceptIf(0);
    for (const uint32_t index : indexes)
        f.acceptIf(SocketFilter::wire32(index));
    if (!link) {
        f.drop();
        return;
    }
    // A device made again can come back under an index that isn't in `indexes`, so a link is
    // looked up by name as well.
    f.set(kLinkAttributes);
    f.setX(IFLA_IFNAME);
    f.findAttribute();
    f.acceptIf(0); // nameless: let through
    f.toX();
    for (const auto& name : watch.devices) {
        // A name must leave room for its NUL within IF_NAMESIZE; a longer one can't be a device's
        // and would overflow `padded`.
        if (name.empty() || name.size() >= IF_NAMESIZE) continue;
        // The kernel writes the name with its NUL, and pads the attribute with zeros.
        unsigned char padded[IF_NAMESIZE + 4] = {};
        std::memcpy(padded, name.data(), name.size());
        // Rounded up to whole words with the NUL: "tun0" takes 5 bytes, so 2 words, and its
        // attribute length is 9. The second word is the NUL and three zeros of padding.
        const uint32_t words = static_cast<uint32_t>((name.size() + 1 + 3) / 4);
        const auto next = f.label();
        f.loadHalfAtX(0);
        f.goToUnless(SocketFilter::wire16(static_cast<uint16_t>(4 + name.size() + 1)), next);
        for (uint32_t word = 0; word < words; ++word) {
            f.loadWordAtX(4 + 4 * word);
            f.goToUnless(SocketFilter::word(padded + 4 * word), next);
        }
        f.accept();
        f.place(next);
    }
    f.drop();
}

// A route's: the table its RTA_TABLE names, or else its header's.
void writeRoutes(SocketFilter& f, const RoutingWatch& watch, const std::vector<Prefix>* prefixes) {
    const auto ours = f.label(), byHeader = f.label(), main = f.label();
    // What we made ourselves is no news.
    f.loadHalf(kType);
    // A deleted route skips the mark test, as in routingChangeOf(): losing one of ours is news.
    f.goToUnless(SocketFilter::wire16(RTM_NEWROUTE), ours);
    f.loadByte(kRouteProtocol);
    f.dropIf(kOurProtocol);
    f.place(ours);
    f.set(kRouteAttributes);
    f.setX(RTA_TABLE);
    f.findAttribute();
    f.goToIf(0, byHeader);
    f.toX();
    f.loadHalfAtX(0);
    f.goToUnless(SocketFilter::wire16(4 + 4), byHeader);
    f.loadWordAtX(4);
    for (const uint32_t table : watch.tables)
        f.acceptIf(SocketFilter::wire32(table));
    f.goToIf(SocketFilter::wire32(RT_TABLE_MAIN), main);
    f.drop();
    f.place(byHeader);
    // A single byte has no byte order, so tables are compared here without wire32(), and only
    // those below 256 can appear.
    f.loadByte(kRouteTable);
    for (const uint32_t table : watch.tables)
        if (table < 256) f.acceptIf(table);
    // A table past 255 with its attribute unread: let through.
    f.acceptIf(RT_TABLE_COMPAT);
    f.goToIf(RT_TABLE_MAIN, main);
    f.drop();
    f.place(main);
    // Null means the main table's routes aren't told apart and all pass; an empty list means none
    // is watched and all are dropped.
    if (!prefixes) {
        f.accept();
    } else if (prefixes->empty()) {
        f.drop();
    } else {
        writeMainRoutes(f, *prefixes);
    }
}

std::optional<std::vector<sock_filter>> build(const RoutingWatch& watch, const std::vector<uint32_t>& indexes,
                                              const std::vector<Prefix>* prefixes) {
    SocketFilter f;
    if (watch.everything || watch.none()) {
        if (watch.everything)
            f.accept();
        else
            f.drop();
        return f.program();
    }
    const auto route = f.label(), link = f.label(), address = f.label();
    f.loadLength();
    f.acceptIfBelow(kShortest);
    f.loadHalf(kType);
    // Rules pass unread, our own included; routingChangeOf() sorts those out.
    f.acceptIf(SocketFilter::wire16(RTM_NEWRULE));
    f.acceptIf(SocketFilter::wire16(RTM_DELRULE));
    f.goToIf(SocketFilter::wire16(RTM_NEWROUTE), route);
    f.goToIf(SocketFilter::wire16(RTM_DELROUTE), route);
    f.goToIf(SocketFilter::wire16(RTM_NEWLINK), link);
    f.goToIf(SocketFilter::wire16(RTM_DELLINK), link);
    f.goToIf(SocketFilter::wire16(RTM_DELADDR), address);
    // routingChangeOf() has no use for a new address either. Types not named here pass.
    f.dropIf(SocketFilter::wire16(RTM_NEWADDR));
    f.accept();
    // The three sections follow one another without jumps between them, so each must end every
    // path in an accept or a drop.
    f.place(route);
    writeRoutes(f, watch, prefixes);
    f.place(link);
    writeDevices(f, watch, indexes, true);
    f.place(address);
    writeDevices(f, watch, indexes, false);
    return f.program();
}

} // namespace

// Tries the program that names each main table prefix first, then the one that passes that whole
// table. The second may yield none too, which the caller must handle.
std::optional<std::vector<sock_filter>> routingFilter(const RoutingWatch& watch,
                                                      const std::vector<uint32_t>& indexes, bool byPrefix) {
    std::vector<Prefix> prefixes;
    bool readable = true;
    // One unreadable prefix gives up the whole list: a filter built without it would drop that
    // prefix's routes unseen.
    for (const auto& [ipv6, text] : watch.mainPrefixes) {
        if (const auto prefix = parsePrefix(ipv6, text))
            prefixes.push_back(*prefix);
        else
            readable = false;
    }
    // Too many of the main table's routes to name: all of that table's let through.
    if (readable && byPrefix)
        if (auto program = build(watch, indexes, &prefixes)) return program;
    return build(watch, indexes, nullptr);
}

} // namespace vorka::net
