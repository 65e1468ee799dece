#pragma once

#include <linux/filter.h>
#include <linux/netlink.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorka::net {

// One change the kernel told of, as far as a hold weighs it.
struct RoutingChange {
    enum class Kind { rule, route, address, link };
    Kind kind = Kind::route;
    bool ipv6 = false;
    uint32_t table = 0; // a route's
    std::string prefix; // a route's, as normalPrefix() writes it
    std::string device; // a route's, address's or link's; empty when unknown
};

// What `message` changed, as a hold weighs it; none for what is never a concern: the kernel's
// local table (its own addresses), a new address, and the routes and rules we made ourselves.
// Takes any bytes the walker let through: a body too short is a change of unknown kind.
std::optional<RoutingChange> routingChangeOf(const nlmsghdr* message);

// What of the routing a hold holds: changes to anything else are no concern of it.
struct RoutingWatch {
    bool everything = false;
    std::set<uint32_t> tables;                           // every route of these
    std::set<std::pair<bool, std::string>> mainPrefixes; // routes of the main table: (IPv6, prefix)
    std::set<std::string> devices;                       // these links and their addresses

    static RoutingWatch all() {
        RoutingWatch watch;
        watch.everything = true;
        return watch;
    }
    // Nothing is held: no change is a concern.
    bool none() const { return !everything && tables.empty() && mainPrefixes.empty() && devices.empty(); }
    // Otherwise every rule is a concern; a link or address whose device is unknown (gone
    // already) too.
    bool concerns(const RoutingChange& change) const;
    bool operator==(const RoutingWatch&) const = default;
};

// A program for a socket of rtnetlink's rule, route, address and link groups that lets through
// each message `watch.concerns` may want, in the kernel, before it wakes the watcher: a link or
// an address by its index among `indexes` (the devices' now), a link by its name too (a device
// made again gets another index). What it cannot read it lets through. None when too long for
// the kernel: a server's thousands of split routes, say. Without `byPrefix`, every route of the
// main table is let through: a program that much shorter.
std::optional<std::vector<sock_filter>>
routingFilter(const RoutingWatch& watch, const std::vector<uint32_t>& indexes, bool byPrefix = true);

} // namespace vorka::net
