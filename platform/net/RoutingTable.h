#pragma once

#include "platform/net/AppliedNetwork.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorka::net {

// The way the kernel routes to an address: through a gateway or straight onto a device.
struct RouteVia {
    std::optional<std::string> gateway;
    std::string device;
    // False where the kernel keeps it on this machine or sends it to a whole link (a local or
    // broadcast route): no way out to one host.
    bool unicast = true;
};

// An address or route to add; routes with a gateway go through it.
struct Addition {
    AppliedNetwork::Change change;
    std::optional<std::string> gateway;
};

// The device to bring up, with its MTU when one is asked for.
struct LinkUp {
    std::string device;
    std::optional<int> mtu;
};

// The table the tunnel's default route lives in, apart from the main one: rules send every packet
// there after the main table's own routes but its default, except packets of the exempt user's
// sockets, and its exclusions send a packet back to the main table, whatever way that has now.
// Unreachable routes of the last metric refuse what the tunnel's routes there would carry while
// its device is gone (openvpn opening it again), rather than let it take the main table's way.
constexpr uint32_t kTunnelTable = 30315;

// What putting back found: the indexes of those that were gone and are made again, and of those
// the kernel refused, with why.
struct PutBack {
    std::vector<size_t> made;
    std::vector<std::pair<size_t, std::string>> failed;
    // Someone else's routes taken out of the tunnel's table, as the log names them.
    std::vector<std::string> removed;
};

// A rule or route as the kernel listed it, to be made again as it was.
struct KernelEntry {
    std::string message; // the kernel's own RTM_NEWRULE or RTM_NEWROUTE
    std::string description;
    bool operator==(const KernelEntry&) const = default;
};

// The kernel's addresses, routes and rules, changed in batches.
class RoutingTable {
public:
    virtual ~RoutingTable() = default;
    // The route the kernel takes to `address` now; none when there is none.
    virtual std::optional<RouteVia> routeTo(const std::string& address, bool ipv6) = 0;
    // The prefixes the main table routes, whatever the device, gateway or metric, as
    // normalPrefix() writes them.
    virtual std::set<std::string> routedPrefixes(bool ipv6) = 0;
    // The prefixes the tunnel's own table routes, of whatever type, as normalPrefix() writes them.
    virtual std::set<std::string> tunnelTablePrefixes(bool ipv6) = 0;
    // Brings the link up, then adds every address, route and rule, all in one batch; one the kernel
    // has already is left as it is. Returns the indexes of those, in the tunnel's own table and
    // its rules too: whether one there is ours, only the caller's record tells. Throws
    // std::runtime_error naming the first one refused; the others may have been made.
    virtual std::vector<size_t> add(const std::optional<LinkUp>& link,
                                    const std::vector<Addition>& additions) = 0;
    // Removes each, in order; what is gone already (its device included) is no error. Routes are
    // removed only when they bear our mark, so one made by someone else stays.
    virtual void remove(const std::vector<AppliedNetwork::Change>& changes) = 0;
    // Makes again each of `changes` that is gone (as add() made it), leaving those there as they
    // are; never throws for one the kernel refuses (its device gone, say): it is named in `failed`.
    // A route counts as there only as it was made (its device, type and our mark): one another
    // program put in its place is replaced by ours. A route in the tunnel's table that is none of
    // `changes` is taken out (the table is ours), named in `removed`.
    virtual PutBack putBack(const std::vector<AppliedNetwork::Change>& changes);
};

// A rule or route as the kernel listed it, read.
struct EntryFacts {
    bool rule = false;
    bool ipv6 = false;
    uint32_t table = 0;
    uint32_t priority = 0;  // a rule's priority, a route's metric
    std::string prefix;     // a route's destination, as normalPrefix() writes it
    std::string source;     // a route's preferred source address; empty: none
    std::string gateway;    // empty: none
    std::string device;     // empty: none
    unsigned char type = 0; // a route's RTN_*
    unsigned char protocol = 0;
};
// Throws std::runtime_error for what is no rule or route.
EntryFacts factsOf(const KernelEntry& entry);
// Whether `inner` lies within `outer` (both as normalPrefix() writes them, one family).
bool prefixWithin(const std::string& inner, const std::string& outer, bool ipv6);

// "route 0.0.0.0/0 dev tun0 in the tunnel's table", for the log.
std::string changeText(const AppliedNetwork::Change& change);

// "fd42:0203::5/64" -> "fd42:203::/64": the host bits cleared, the address as inet_ntop writes
// it. Throws std::runtime_error for what is no prefix of the family.
std::string normalPrefix(const std::string& prefix, bool ipv6);

// Over an rtnetlink socket of this process, in the network namespace it is made in.
class RtnetlinkRoutingTable final : public RoutingTable {
public:
    std::optional<RouteVia> routeTo(const std::string& address, bool ipv6) override;
    std::set<std::string> routedPrefixes(bool ipv6) override;
    std::set<std::string> tunnelTablePrefixes(bool ipv6) override;
    std::vector<size_t> add(const std::optional<LinkUp>& link,
                            const std::vector<Addition>& additions) override;
    void remove(const std::vector<AppliedNetwork::Change>& changes) override;
    PutBack putBack(const std::vector<AppliedNetwork::Change>& changes) override;

    // Every rule that looks up `table` and every route in it, both families, as the kernel lists
    // them now. Throws std::runtime_error when they cannot be read.
    static std::vector<KernelEntry> entriesOf(uint32_t table);
    // Makes again each of `entries` that is gone; a route made again bears our mark (see
    // removeMarkedRoutes), a rule is made as it was.
    static PutBack putBackEntries(const std::vector<KernelEntry>& entries);
    // The rule `priority: from all lookup table` of a family, as charon makes it.
    static KernelEntry lookupRule(uint32_t table, uint32_t priority, bool ipv6);
    // The addresses of this machine, both families, as inet_ntop writes them.
    static std::set<std::string> localAddresses();
    // Removes the routes in `table` that bear our mark.
    static void removeMarkedRoutes(uint32_t table);

private:
    static std::set<std::string> prefixesIn(uint32_t table, bool ipv6);
};

} // namespace vorka::net
