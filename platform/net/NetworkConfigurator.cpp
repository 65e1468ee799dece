#include "platform/net/NetworkConfigurator.h"

#include "platform/net/DnsFilter.h"
#include "platform/net/IpAddress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <exception>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <set>
#include <stdexcept>

namespace vorka::net {

namespace {

void requireAddress(const std::string& text, bool ipv6, const char* what) {
    unsigned char buffer[16];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), buffer) != 1)
        throw std::runtime_error(std::string("invalid ") + what + " \"" + text + "\"");
}

bool isIPv4(const std::string& text) {
    unsigned char buffer[4];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

std::string describeChange(const AppliedNetwork::Change& c) {
    using Kind = AppliedNetwork::Change::Kind;
    if (c.kind == Kind::rule) return std::string("its IPv") + (c.ipv6 ? "6" : "4") + " rules";
    if (c.kind == Kind::exclusion || c.kind == Kind::unreachable) return "a route to " + c.prefix;
    return std::string(c.kind == Kind::address ? "the address " : "the route to ") + c.prefix + " on " +
           c.device;
}

// The tunnel's table holds what is not ours: connected, the member's traffic would follow it.
std::runtime_error tableTaken(const std::string& found) {
    return std::runtime_error("another program uses the routing table " + std::to_string(kTunnelTable) +
                              " that the tunnel needs (" + found +
                              "); remove what it put there, or stop that program, and connect again");
}

void requireInterfaceName(const std::string& name) {
    if (!validInterfaceName(name)) throw std::runtime_error("invalid interface name \"" + name + "\"");
}

} // namespace

namespace {
// apply() reports every bad value as a runtime_error, masks included.
int maskLength(const std::string& mask) {
    try {
        return prefixLengthOfMask(mask);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
}

// Every value of `settings` the system takes; throws std::runtime_error naming the first it would not.
void requireValid(const TunnelNetworkSettings& settings) {
    requireInterfaceName(settings.interfaceName);
    if (settings.mtu && (*settings.mtu < 576 || *settings.mtu > 65535))
        throw std::runtime_error("invalid MTU " + std::to_string(*settings.mtu));
    if (settings.ipv4) {
        if (settings.ipv4->addresses.size() != settings.ipv4->subnetMasks.size())
            throw std::runtime_error("every IPv4 address needs a subnet mask");
        for (const auto& a : settings.ipv4->addresses)
            requireAddress(a, false, "IPv4 address");
        for (const auto& m : settings.ipv4->subnetMasks)
            maskLength(m);
        for (const auto* list : {&settings.ipv4->includedRoutes, &settings.ipv4->excludedRoutes})
            for (const auto& r : *list) {
                requireAddress(r.destination, false, "route destination");
                maskLength(r.subnetMask);
            }
    }
    if (settings.ipv6) {
        if (settings.ipv6->addresses.size() != settings.ipv6->prefixLengths.size())
            throw std::runtime_error("every IPv6 address needs a prefix length");
        for (const auto& a : settings.ipv6->addresses)
            requireAddress(a, true, "IPv6 address");
        for (int length : settings.ipv6->prefixLengths)
            if (length < 0 || length > 128)
                throw std::runtime_error("invalid prefix length " + std::to_string(length));
        for (const auto* list : {&settings.ipv6->includedRoutes, &settings.ipv6->excludedRoutes})
            for (const auto& r : *list) {
                requireAddress(r.destination, true, "route destination");
                if (r.prefixLength < 0 || r.prefixLength > 128)
                    throw std::runtime_error("invalid prefix length " + std::to_string(r.prefixLength));
            }
    }
    if (!settings.tunnelRemoteAddress.empty() && !isIPv4(settings.tunnelRemoteAddress))
        requireAddress(settings.tunnelRemoteAddress, true, "server address");
}
} // namespace

int prefixLengthOfMask(const std::string& mask) {
    in_addr address{};
    if (inet_pton(AF_INET, mask.c_str(), &address) != 1)
        throw std::invalid_argument("invalid mask \"" + mask + "\"");
    uint32_t bits = ntohl(address.s_addr);
    int length = 0;
    while (length < 32 && (bits & (0x80000000u >> length)))
        ++length;
    if (length < 32 && (bits << length) != 0) throw std::invalid_argument("invalid mask \"" + mask + "\"");
    return length;
}

LinuxNetworkConfigurator::LinuxNetworkConfigurator(RoutingTable& table, std::unique_ptr<DnsConfigurator> dns,
                                                   std::unique_ptr<NetworkRecord> record)
    : table_(table), dns_(std::move(dns)), record_(std::move(record)) {}

LinuxNetworkConfigurator::LinuxNetworkConfigurator(std::unique_ptr<DnsConfigurator> dns,
                                                   std::unique_ptr<NetworkRecord> record)
    : ownTable_(std::make_unique<RtnetlinkRoutingTable>()), table_(*ownTable_), dns_(std::move(dns)),
      record_(std::move(record)) {}

std::unique_ptr<DnsConfigurator> LinuxNetworkConfigurator::systemDns(std::string resolvConfPath,
                                                                     std::string backupPath) {
    if (systemdResolvedRunning()) return std::make_unique<ResolvedDnsConfigurator>();
    return std::make_unique<ResolvConfDnsConfigurator>(std::move(resolvConfPath), std::move(backupPath));
}

LinuxNetworkConfigurator::~LinuxNetworkConfigurator() {
    hold_.reset();
    tablesHold_.reset();
    if (left_ || reverted_) return;
    // Whatever its owner forgot; a failure leaves the record for the next start.
    try {
        revert();
    } catch (const std::exception&) {
    }
}

void LinuxNetworkConfigurator::onNotice(Notice notice) {
    std::lock_guard lock(mutex_);
    notice_ = notice;
    dns_->onNotice(std::move(notice));
}

void LinuxNetworkConfigurator::note(const std::string& text) const {
    if (notice_) notice_(text);
}

void LinuxNetworkConfigurator::adopt(const AppliedNetwork& left) {
    std::lock_guard lock(mutex_);
    applied_ = left;
    reverted_ = false;
    if (left.dns) dns_->adopt(left.dns->link);
    if (left.dns && left.dns->before) dns_->adoptLinkBefore(*left.dns->before);
    if (left.dns && left.dns->servers) dns_->adoptServers(*left.dns->servers);
}

void LinuxNetworkConfigurator::leave() {
    std::lock_guard lock(mutex_);
    left_ = true;
    holding_ = false;
    applied_ = {};
    record_.reset();
}

void LinuxNetworkConfigurator::hold(std::function<void(bool whole)> whole) {
    std::lock_guard lock(mutex_);
    if (hold_) return;
    {
        std::lock_guard told(wholeMutex_);
        whole_ = std::move(whole);
    }
    const auto report = [this](const std::string& text) {
        std::lock_guard lock(mutex_);
        note(text);
    };
    hold_ = std::make_unique<RoutingHold>(
        RoutingHold::Callbacks{[this] { return putBack(); }, report,
                               [this](bool whole) { tellWhole(true, whole); }, [this] { return watched(); }});
    // Another program's flush of nftables (the nftables service's reload) takes the guard and the
    // DNS filter with it: both are made again at once.
    tablesHold_ = std::make_unique<NftablesHold>(
        std::set<std::string>{NftablesPacketGuard::kTable, NftablesDnsFilter::kTable},
        NftablesHold::Callbacks{[this](bool always) {
                                    std::lock_guard lock(mutex_);
                                    if (!holding_) return;
                                    if (guard_ && guarded_) guard_->reassert(always);
                                    if (always) dns_->reassertFilter();
                                },
                                report, [this](bool whole) { tellWhole(false, whole); }});
}

void LinuxNetworkConfigurator::tellWhole(bool routing, bool whole) {
    std::lock_guard told(wholeMutex_);
    (routing ? routingWhole_ : tablesWhole_) = whole;
    const bool now = routingWhole_ && tablesWhole_;
    if (now == toldWhole_) return;
    toldWhole_ = now;
    if (whole_) whole_(now);
}

void LinuxNetworkConfigurator::guardPackets(std::unique_ptr<PacketGuard> guard) {
    std::lock_guard lock(mutex_);
    guard_ = std::move(guard);
}

GuardRules LinuxNetworkConfigurator::guardRulesOf(const TunnelNetworkSettings& settings) const {
    GuardRules rules;
    rules.device = settings.interfaceName;
    rules.exemptUid = exempt_;
    const auto fill = [&](GuardRules::Family& family, bool ipv6,
                          const std::vector<std::pair<std::string, int>>& included,
                          const std::vector<std::pair<std::string, int>>& excluded, bool carries) {
        for (const auto& [network, length] : included) {
            if (length == 0)
                family.all = true;
            else
                family.carried.push_back(normalPrefix(network + "/" + std::to_string(length), ipv6));
        }
        if (!family.any()) return;
        for (const auto& [network, length] : excluded)
            family.outside.push_back(normalPrefix(network + "/" + std::to_string(length), ipv6));
        if (!settings.tunnelRemoteAddress.empty() && isIPv4(settings.tunnelRemoteAddress) != ipv6)
            family.outside.push_back(
                normalPrefix(settings.tunnelRemoteAddress + (ipv6 ? "/128" : "/32"), ipv6));
        // Its DNS servers get host routes on the tunnel's device: theirs too.
        if (family.all || !carries || !settings.dns) return;
        for (const auto& server : settings.dns->servers)
            if (const auto address = packetAddress(server);
                address && address->ipv6 == ipv6 && address->text != settings.tunnelRemoteAddress)
                family.carried.push_back(normalPrefix(address->text + (ipv6 ? "/128" : "/32"), ipv6));
    };
    if (settings.ipv4) {
        std::vector<std::pair<std::string, int>> included, excluded;
        for (const auto& r : settings.ipv4->includedRoutes)
            included.emplace_back(r.destination, maskLength(r.subnetMask));
        for (const auto& r : settings.ipv4->excludedRoutes)
            excluded.emplace_back(r.destination, maskLength(r.subnetMask));
        fill(rules.v4, false, included, excluded, !settings.ipv4->addresses.empty());
    }
    if (settings.ipv6) {
        std::vector<std::pair<std::string, int>> included, excluded;
        for (const auto& r : settings.ipv6->includedRoutes)
            included.emplace_back(r.destination, r.prefixLength);
        for (const auto& r : settings.ipv6->excludedRoutes)
            excluded.emplace_back(r.destination, r.prefixLength);
        fill(rules.v6, true, included, excluded, !settings.ipv6->addresses.empty());
    }
    return rules;
}

void LinuxNetworkConfigurator::releaseGuard() {
    if (!guard_ || (!guarded_ && !applied_.guard)) return;
    guard_->release();
    guarded_.reset();
}

RoutingWatch LinuxNetworkConfigurator::watched() {
    std::lock_guard lock(mutex_);
    RoutingWatch watch;
    if (!holding_) return watch;
    // The tunnel's table is ours whole; of the main table, only the prefixes we route there.
    watch.tables.insert(kTunnelTable);
    using Kind = AppliedNetwork::Change::Kind;
    for (const auto& c : applied_.changes) {
        if (!AppliedNetwork::inTunnelTable(c) && (c.kind == Kind::route || c.kind == Kind::unreachable))
            watch.mainPrefixes.emplace(c.ipv6, normalPrefix(c.prefix, c.ipv6));
        if (!c.device.empty()) watch.devices.insert(c.device);
    }
    return watch;
}

void LinuxNetworkConfigurator::release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
}

Repair LinuxNetworkConfigurator::putBack() {
    std::lock_guard lock(mutex_);
    if (!holding_ || applied_.changes.empty()) {
        Repair nothing;
        nothing.held = false;
        return nothing;
    }
    // The record says what is ours, whatever kind each is: all of it is held alike.
    const auto changes = applied_.changes;
    const PutBack done = table_.putBack(changes);
    Repair repair;
    for (const size_t index : done.made)
        repair.putBack.push_back(changeText(changes[index]));
    for (const auto& [index, why] : done.failed)
        repair.failed.push_back(changeText(changes[index]) + " (" + why + ")");
    repair.removed = done.removed;
    return repair;
}

void LinuxNetworkConfigurator::apply(const TunnelNetworkSettings& settings) {
    std::lock_guard lock(mutex_);
    applyLocked(settings, /*inPlace=*/false);
}

void LinuxNetworkConfigurator::applyInPlace(const TunnelNetworkSettings& settings) {
    std::lock_guard lock(mutex_);
    applyLocked(settings, /*inPlace=*/true);
}

void LinuxNetworkConfigurator::applyLocked(const TunnelNetworkSettings& settings, bool inPlace) {
    // What the hold watches follows what is applied, whatever the end.
    struct Rewatch {
        RoutingHold* hold;
        ~Rewatch() {
            if (hold) hold->poke();
        }
    } rewatch{hold_.get()};
    // The same tunnel's settings again (a reconnect, a reauthentication, a CHILD_SA made again):
    // they go over what is there, and only what they no longer hold is taken out afterwards, so
    // that its DNS servers, filter and routes never go meanwhile. On another link, all goes first.
    const bool again =
        !inPlace && !applied_.empty() && (!applied_.dns || applied_.dns->link == settings.interfaceName);
    if (!inPlace && !again) revertLocked(/*beforeApply=*/true);
    holding_ = true;
    reverted_ = false;
    // Ours already: what a later look finds there is not someone else's.
    std::vector<AppliedNetwork::Change> kept = applied_.changes;
    const auto ours = [&](const AppliedNetwork::Change& change) {
        return std::find(kept.begin(), kept.end(), change) != kept.end();
    };
    // What the DNS configurator kept for this apply goes unless it applies servers again.
    // Applied again, the earlier servers stay on a failure, and went already when these hold none.
    struct Settle {
        DnsConfigurator& dns;
        bool applied;
        ~Settle() {
            if (applied) return;
            try {
                dns.revert();
            } catch (const std::exception&) {
            }
        }
    } settle{*dns_, again};

    const std::string& device = settings.interfaceName;
    // Settings that cannot be applied end the tunnel: its earlier ones stay until its owner takes
    // them out, so that lookups never leave beside it before the member hears it end.
    try {
        requireValid(settings);
    } catch (const std::runtime_error& error) {
        throw UnusableSettings(error.what());
    }
    const bool serverIsIPv4 = isIPv4(settings.tunnelRemoteAddress);
    const std::optional<GuardRules> previousGuard = guarded_;

    try {
        std::vector<Addition> additions;
        // A family whose pushed routes all live in the main table (a split tunnel's).
        bool split[2] = {false, false};
        auto onDevice = [&](const std::string& destination, bool ipv6, bool tunnelTable) {
            additions.push_back(
                {{AppliedNetwork::Change::Kind::route, ipv6, destination, device, tunnelTable},
                 std::nullopt});
        };
        // A family's routes into the tunnel. Its default goes into the tunnel's own table, behind
        // the member's own routes; so does an included route that holds the server or an exclusion,
        // which the table sends back to the main one. The server and the exclusions so take the
        // main table's way as it is at each packet (a new gateway, an address back after a flap):
        // there is no route of ours to them to lose, and nothing to look up. openvpn's sockets,
        // once they are its user's, never choose the tunnel's table at all.
        auto routeFamily = [&](bool ipv6, const std::vector<std::pair<std::string, int>>& included,
                               const std::vector<std::pair<std::string, int>>& excluded) {
            std::vector<std::pair<std::string, int>> thrown;
            std::set<std::string> thrownPrefixes;
            // Each once: a server that pushes its own address as an exclusion, or one exclusion
            // twice, asks for the same route again.
            const auto throwOnce = [&](const std::string& network, int length) {
                if (thrownPrefixes.insert(normalPrefix(network + "/" + std::to_string(length), ipv6)).second)
                    thrown.emplace_back(network, length);
            };
            for (const auto& [network, length] : excluded)
                throwOnce(network, length);
            if (!settings.tunnelRemoteAddress.empty() && serverIsIPv4 != ipv6)
                throwOnce(settings.tunnelRemoteAddress, ipv6 ? 128 : 32);
            // The thrown prefixes cut to each length an included route has, made at its first
            // look: a server's thousands of routes and exclusions cost no more than their count.
            std::map<int, std::set<std::string>> thrownAt;
            const auto holds = [&](const std::string& network, int length) {
                const auto [at, first] = thrownAt.try_emplace(length);
                if (first)
                    for (const auto& [inner, innerLength] : thrown)
                        if (innerLength >= length)
                            at->second.insert(normalPrefix(inner + "/" + std::to_string(length), ipv6));
                return at->second.count(normalPrefix(network + "/" + std::to_string(length), ipv6)) > 0;
            };
            std::vector<std::string> table;
            std::vector<std::string> routed;
            for (const auto& [network, length] : included) {
                const bool inTable = length == 0 || holds(network, length);
                const std::string prefix =
                    length == 0 ? (ipv6 ? "::/0" : "0.0.0.0/0") : network + "/" + std::to_string(length);
                // A route pushed twice is one route.
                if (std::find(routed.begin(), routed.end(), normalPrefix(prefix, ipv6)) != routed.end())
                    continue;
                routed.push_back(normalPrefix(prefix, ipv6));
                if (inTable) table.push_back(normalPrefix(prefix, ipv6));
                onDevice(prefix, ipv6, inTable);
            }
            // Without the table, nothing of the tunnel's holds them: they go outside as they are,
            // and only their own unreachable routes stand behind them.
            if (table.empty()) {
                split[ipv6] = !routed.empty();
                return;
            }
            for (const auto& [network, length] : thrown)
                additions.push_back({{AppliedNetwork::Change::Kind::exclusion, ipv6,
                                      normalPrefix(network + "/" + std::to_string(length), ipv6), ""},
                                     std::nullopt});
            // The kernel takes the device's routes with it (openvpn opening its device again): the
            // table then refuses what they carried instead of passing it on to the uplink.
            for (const auto& prefix : table)
                additions.push_back(
                    {{AppliedNetwork::Change::Kind::unreachable, ipv6, prefix, ""}, std::nullopt});
            additions.push_back(
                {{AppliedNetwork::Change::Kind::rule, ipv6, "", "", false, exempt_}, std::nullopt});
        };

        if (settings.ipv4) {
            const auto& v4 = *settings.ipv4;
            for (size_t i = 0; i < v4.addresses.size(); ++i) {
                std::string address = v4.addresses[i] + "/" + std::to_string(maskLength(v4.subnetMasks[i]));
                additions.push_back(
                    {{AppliedNetwork::Change::Kind::address, false, address, device}, std::nullopt});
            }
            std::vector<std::pair<std::string, int>> included, excluded;
            for (const auto& r : v4.includedRoutes)
                included.emplace_back(r.destination, maskLength(r.subnetMask));
            for (const auto& r : v4.excludedRoutes)
                excluded.emplace_back(r.destination, maskLength(r.subnetMask));
            routeFamily(false, included, excluded);
        }
        if (settings.ipv6) {
            const auto& v6 = *settings.ipv6;
            for (size_t i = 0; i < v6.addresses.size(); ++i) {
                std::string address = v6.addresses[i] + "/" + std::to_string(v6.prefixLengths[i]);
                additions.push_back(
                    {{AppliedNetwork::Change::Kind::address, true, address, device}, std::nullopt});
            }
            std::vector<std::pair<std::string, int>> included, excluded;
            for (const auto& r : v6.includedRoutes)
                included.emplace_back(r.destination, r.prefixLength);
            for (const auto& r : v6.excludedRoutes)
                excluded.emplace_back(r.destination, r.prefixLength);
            routeFamily(true, included, excluded);
        }

        // Another address for the device: the kernel may take the new one away with the old (a
        // secondary goes with its primary), so the earlier addresses and routes go first. The DNS
        // servers and filter still stay.
        if (again && std::any_of(kept.begin(), kept.end(), [&](const AppliedNetwork::Change& change) {
                return change.kind == AppliedNetwork::Change::Kind::address &&
                       std::none_of(additions.begin(), additions.end(),
                                    [&](const Addition& a) { return a.change == change; });
            })) {
            table_.remove({kept.rbegin(), kept.rend()});
            kept.clear();
            applied_.changes.clear();
            if (record_) record_->save(applied_);
        }
        // A prefix the system routes already (the user's route, the LAN's own) stays as it is:
        // ours is left out, so that neither it nor a revert touches the one there.
        std::optional<std::set<std::string>> routed[2];
        std::erase_if(additions, [&](const Addition& a) {
            if (a.change.kind != AppliedNetwork::Change::Kind::route || a.change.tunnelTable ||
                ours(a.change))
                return false;
            auto& known = routed[a.change.ipv6];
            if (!known) known = table_.routedPrefixes(a.change.ipv6);
            if (!known->count(normalPrefix(a.change.prefix, a.change.ipv6))) return false;
            note("left the route to " + a.change.prefix + " as it is: the system routes it already");
            return true;
        });

        // The tunnel's table is claimed empty: a route someone else keeps there would take the
        // member's traffic past the tunnel.
        const auto tableChange = [](const auto& change) { return AppliedNetwork::inTunnelTable(change); };
        if (std::none_of(kept.begin(), kept.end(), tableChange) &&
            std::any_of(additions.begin(), additions.end(),
                        [&](const Addition& a) { return tableChange(a.change); })) {
            std::string found;
            for (const bool ipv6 : {false, true})
                for (const auto& prefix : table_.tunnelTablePrefixes(ipv6))
                    found += (found.empty() ? "" : ", ") + prefix;
            if (!found.empty()) throw tableTaken("routes to " + found);
        }

        // All recorded, the resolver included, in one write before any is made (a revert undoes
        // only what is there); DNS servers alone (an IKEv2 responder's) leave the device as it is.
        const size_t first = applied_.changes.size();
        for (const auto& a : additions)
            applied_.changes.push_back(a.change);
        // The server's DNS settings as the resolver can take them; none left: the resolver stays.
        std::optional<DNSSettings> usable =
            settings.dns ? std::optional(usableDns(*settings.dns, notice_)) : std::nullopt;
        const bool dns = usable && !usable->servers.empty();
        // Servers pushed and none of them usable: lookups would leave in clear beside the tunnel.
        if (usable && !dns && !settings.dns->servers.empty())
            throw UnusableSettings("the VPN server pushed no DNS server this machine can use; ask its "
                                   "administrator for one inside the tunnel");
        // The link's own settings are recorded with it, for a later process to put back; taken
        // over in place, the link's settings now are the tunnel's: those recorded stay.
        if (dns && !((inPlace || again) && applied_.dns && applied_.dns->link == device &&
                     applied_.dns->via == dns_->via()))
            applied_.dns = AppliedNetwork::Dns{dns_->via(), device, dns_->linkBefore(device)};
        // None this time: the earlier ones go, before anything is recorded without them.
        if (!dns && applied_.dns) {
            dns_->revert();
            applied_.dns.reset();
        }
        // Below the routing, before its first route: whatever another program does to the routes
        // later, nothing they would carry leaves beside the tunnel. Recorded before it is made.
        const GuardRules rules = guard_ ? guardRulesOf(settings) : GuardRules{};
        if (rules.any()) applied_.guard = true;
        if (record_ && (dns || !additions.empty() || rules.any())) record_->save(applied_);
        if (rules.any()) {
            guard_->hold(rules);
            guarded_ = rules;
        }
        std::optional<LinkUp> link;
        if (settings.mtu || settings.ipv4 || settings.ipv6) link = LinkUp{device, settings.mtu};
        if (link || !additions.empty()) {
            // One that appeared since the look above is not ours either; applied_ lists the
            // additions in their order after what was adopted.
            auto existing = table_.add(link, additions);
            // One of ours from before stays listed once, where it was, made again or not.
            for (size_t index = 0; index < additions.size(); ++index)
                if (ours(additions[index].change)) existing.push_back(index);
            std::sort(existing.rbegin(), existing.rend());
            existing.erase(std::unique(existing.begin(), existing.end()), existing.end());
            for (const size_t index : existing) {
                const auto& change = additions[index].change;
                // Ours only where the record says so: one that appeared in the tunnel's table since
                // the look above is someone else's.
                if (!ours(change) && AppliedNetwork::inTunnelTable(change))
                    throw tableTaken(describeChange(change));
                if (!ours(change)) note("left " + describeChange(change) + " as it is: it was there already");
                applied_.changes.erase(applied_.changes.begin() + static_cast<std::ptrdiff_t>(first + index));
            }
            if (record_ && !existing.empty()) record_->save(applied_);
        }
        std::vector<AppliedNetwork::Change> wanted;
        for (const auto& a : additions)
            wanted.push_back(a.change);
        // Behind each pushed route of a split family's in the main table that is ours, an
        // unreachable one of the last metric: while the tunnel's device is gone (openvpn opening it
        // again, or deleted), what it carried is refused rather than sent by the uplink's default.
        std::vector<Addition> refusals;
        for (const auto& a : additions) {
            if (a.change.kind != AppliedNetwork::Change::Kind::route || a.change.tunnelTable ||
                !split[a.change.ipv6] ||
                std::find(applied_.changes.begin(), applied_.changes.end(), a.change) ==
                    applied_.changes.end())
                continue;
            AppliedNetwork::Change refusal{AppliedNetwork::Change::Kind::unreachable, a.change.ipv6,
                                           normalPrefix(a.change.prefix, a.change.ipv6), ""};
            refusal.mainTable = true;
            wanted.push_back(refusal);
            if (!ours(refusal)) refusals.push_back({refusal, std::nullopt});
        }
        if (!refusals.empty()) {
            const size_t at = applied_.changes.size();
            for (const auto& a : refusals)
                applied_.changes.push_back(a.change);
            if (record_) record_->save(applied_);
            auto existing = table_.add(std::nullopt, refusals);
            std::sort(existing.rbegin(), existing.rend());
            // Someone else's of the same metric: theirs stays, and stays theirs.
            for (const size_t index : existing)
                applied_.changes.erase(applied_.changes.begin() + static_cast<std::ptrdiff_t>(at + index));
            if (record_ && !existing.empty()) record_->save(applied_);
        }
        // The tunnel's own device: its DNS servers are reached through it or not at all.
        if (dns) routeDnsIntoTunnel(settings, usable->servers, kept, wanted);
        if (dns) {
            dns_->reachedThroughIpsec(settings.ipsecReqid);
            // The servers are recorded once the link carries them and taken out of the record
            // before it is given others: a later process refuses them a while after it takes them
            // out, and with resolved, finding the recorded ones there, puts the link's own back
            // and keeps any it finds there instead.
            auto& recorded = applied_.dns->servers;
            if (recorded && *recorded != usable->servers) {
                recorded.reset();
                if (record_) record_->save(applied_);
            }
            dns_->apply(device, *usable);
            settle.applied = true;
            if (recorded != usable->servers) {
                recorded = usable->servers;
                if (record_) record_->save(applied_);
            }
        }
        // What the earlier settings held and these do not goes once these are in place.
        std::vector<AppliedNetwork::Change> stale;
        for (const auto& change : kept)
            if (std::find(wanted.begin(), wanted.end(), change) == wanted.end()) stale.push_back(change);
        if (again && !stale.empty()) {
            table_.remove({stale.rbegin(), stale.rend()});
            std::erase_if(applied_.changes, [&](const AppliedNetwork::Change& change) {
                return std::find(stale.begin(), stale.end(), change) != stale.end();
            });
            if (record_) record_->save(applied_);
        }
        // Settings that route nothing into the tunnel any more need no guard.
        if (!rules.any() && (guarded_ || applied_.guard)) {
            releaseGuard();
            applied_.guard = false;
            if (record_) record_->save(applied_);
        }
        if (record_ && applied_.empty()) record_->remove();
    } catch (const std::exception&) {
        // The reason is the apply's; one the revert meets on top of it is only told. Applied again,
        // only what this call added goes: the earlier settings, DNS and all, stay for the owner's
        // revert once the tunnel has ended.
        try {
            if (again) {
                takeOutAllBut(kept);
                // The earlier settings' guard, as their routes stay.
                if (previousGuard && guarded_ != previousGuard) {
                    guard_->hold(*previousGuard);
                    guarded_ = previousGuard;
                }
            } else {
                revertLocked();
            }
        } catch (const std::exception& e) {
            note(std::string("cannot take the tunnel's settings out again: ") + e.what());
        }
        throw;
    }
}

void LinuxNetworkConfigurator::routeDnsIntoTunnel(const TunnelNetworkSettings& settings,
                                                  std::vector<std::string>& servers,
                                                  const std::vector<AppliedNetwork::Change>& kept,
                                                  std::vector<AppliedNetwork::Change>& wanted) {
    const std::string& device = settings.interfaceName;
    const bool ownDevice = settings.ipv4 || settings.ipv6;
    const bool carries[2] = {settings.ipv4 && !settings.ipv4->addresses.empty(),
                             settings.ipv6 && !settings.ipv6->addresses.empty()};
    // A server the machine routes elsewhere (an office's 192.168.1.1 on a home 192.168.1.0/24)
    // would meet the filter's refusal: a host route takes it into the tunnel. One of a family
    // the tunnel does not carry, or the tunnel's own server, cannot go there. Nor can one the
    // kernel keeps on this machine or sends to a whole link (the LAN's broadcast address): its
    // local route outranks any host route, and no server answers there.
    std::vector<Addition> hosts;
    std::vector<std::string> outside;
    for (const auto& server : servers) {
        const auto address = packetAddress(server);
        const auto way = address ? table_.routeTo(address->text, address->ipv6) : std::nullopt;
        if (way && !way->unicast) {
            outside.push_back(server);
            continue;
        }
        if (!ownDevice) continue;
        if (!address || !carries[address->ipv6] || address->text == settings.tunnelRemoteAddress) {
            outside.push_back(server);
            continue;
        }
        const AppliedNetwork::Change host{AppliedNetwork::Change::Kind::route, address->ipv6,
                                          address->text + (address->ipv6 ? "/128" : "/32"), device};
        // Its own route even where the tunnel carries it now: a LAN joined later, or a route root
        // adds, that covers it never takes it off the tunnel. One pushed as it is stays the push's.
        if (std::find(wanted.begin(), wanted.end(), host) != wanted.end()) continue;
        hosts.push_back({host, std::nullopt});
        wanted.push_back(host);
    }
    if (!hosts.empty()) {
        for (const auto& host : hosts)
            applied_.changes.push_back(host.change);
        if (record_) record_->save(applied_);
        auto existing = table_.add(std::nullopt, hosts);
        for (size_t index = 0; index < hosts.size(); ++index)
            if (std::find(kept.begin(), kept.end(), hosts[index].change) != kept.end())
                existing.push_back(index);
        std::sort(existing.rbegin(), existing.rend());
        existing.erase(std::unique(existing.begin(), existing.end()), existing.end());
        bool keptThere = false;
        for (const size_t index : existing) {
            const auto& change = hosts[index].change;
            // Ours from before: listed once, where it was.
            const auto last = std::find(applied_.changes.rbegin(), applied_.changes.rend(), change);
            applied_.changes.erase(std::next(last).base());
            if (std::find(kept.begin(), kept.end(), change) != kept.end()) {
                keptThere = true;
                continue;
            }
            // Someone else's route to it: it stays theirs, and the server stays outside unless
            // theirs is the tunnel's device too.
            note("left " + describeChange(change) + " as it is: it was there already");
            const std::string server = change.prefix.substr(0, change.prefix.find('/'));
            const auto way = table_.routeTo(server, change.ipv6);
            if (!way || way->device != device) outside.push_back(server);
        }
        if (record_ && !existing.empty()) record_->save(applied_);
        // The kernel's route to a server of ours from before may be another program's now (one
        // put in its place): ours goes back over it, or the server's lookups leave beside the tunnel.
        if (keptThere) {
            const PutBack done = table_.putBack(applied_.changes);
            for (const auto& [index, why] : done.failed)
                note("cannot make " + changeText(applied_.changes[index]) + " again: " + why);
        }
    }
    if (outside.empty()) return;
    std::string listed;
    for (const auto& server : outside)
        listed += (listed.empty() ? "" : ", ") + server;
    std::erase_if(servers, [&](const std::string& server) {
        const auto address = packetAddress(server);
        return std::find(outside.begin(), outside.end(), server) != outside.end() ||
               (address && std::find(outside.begin(), outside.end(), address->text) != outside.end());
    });
    if (servers.empty())
        throw UnusableSettings("the tunnel's DNS servers cannot be reached through the tunnel (" + listed +
                               "); ask the VPN server's administrator for one inside it");
    note("left out the DNS servers " + listed + ": they cannot be reached through the tunnel");
}

void LinuxNetworkConfigurator::takeOutAllBut(const std::vector<AppliedNetwork::Change>& kept) {
    std::vector<AppliedNetwork::Change> added;
    for (const auto& change : applied_.changes)
        if (std::find(kept.begin(), kept.end(), change) == kept.end()) added.push_back(change);
    if (added.empty()) return;
    table_.remove({added.rbegin(), added.rend()});
    std::erase_if(applied_.changes, [&](const AppliedNetwork::Change& change) {
        return std::find(added.begin(), added.end(), change) != added.end();
    });
    if (record_) record_->save(applied_);
}

void LinuxNetworkConfigurator::exemptOwner(unsigned uid) {
    std::lock_guard lock(mutex_);
    exempt_ = uid;
}

void LinuxNetworkConfigurator::revertLocked(bool beforeApply) {
    // The device may be gone already and taken its addresses and routes with it, so a failing
    // removal is no error; the rest is still removed.
    std::exception_ptr failed;
    try {
        if (!applied_.changes.empty()) table_.remove({applied_.changes.rbegin(), applied_.changes.rend()});
    } catch (...) {
        failed = std::current_exception();
    }
    // After the last route: a guard left would lock the member out.
    try {
        releaseGuard();
    } catch (...) {
        if (!failed) failed = std::current_exception();
    }
    // Always asked: it also restores what a crashed earlier run left behind.
    if (beforeApply)
        dns_->revertBeforeApply();
    else
        dns_->revert();
    applied_.dns.reset();
    // Kept, record and all, for another try when the kernel could not be asked.
    if (failed) std::rethrow_exception(failed);
    applied_ = {};
    if (record_) record_->remove();
}

void LinuxNetworkConfigurator::revert() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    // Done once is done: a second (the destructor's, an owner's again) would release what the
    // first left on purpose, an ended tunnel's servers refused a while.
    if (reverted_) return;
    revertLocked();
    reverted_ = true;
}

} // namespace vorka::net
