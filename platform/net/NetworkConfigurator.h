#pragma once

#include "platform/net/AppliedNetwork.h"
#include "platform/net/DnsConfigurator.h"
#include "platform/net/NftablesHold.h"
#include "platform/net/PacketGuard.h"
#include "platform/net/RoutingHold.h"
#include "platform/net/RoutingTable.h"
#include "platform/net/TunnelNetworkSettings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorka::net {

// The settings leave nothing this machine can use (no DNS server, no route to one, a value the
// system does not take): the server's to mend, since trying again gets the same ones.
class UnusableSettings : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Puts a tunnel's network settings into the system and takes them out again.
class NetworkConfigurator {
public:
    virtual ~NetworkConfigurator() = default;
    // Throws std::runtime_error (UnusableSettings for the server's settings, any other for this
    // machine's failure); on failure nothing of this call stays applied. Applying again
    // (a reconnect of the same tunnel) puts the new settings over the old ones in one step and then
    // takes out what they no longer hold: its DNS never goes back to the machine's meanwhile, nor
    // when these fail (the earlier settings stay until revert()). On another DNS link, what the
    // previous call applied is reverted first.
    virtual void apply(const TunnelNetworkSettings& settings) = 0;
    // Removes everything apply added; safe to call when nothing was applied. Throws
    // std::runtime_error when the system could not be asked; what is left stays known.
    virtual void revert() = 0;
    // Takes over what an earlier process applied (its record), so that revert() takes it out.
    virtual void adopt(const AppliedNetwork& /*left*/) {}
    // Applies `settings` over what was adopted, in place: nothing is taken out first, so nothing
    // of it is missing meanwhile (the same settings hold again in one step). Throws
    // std::runtime_error; then nothing of it stays applied.
    virtual void applyInPlace(const TunnelNetworkSettings& settings) { apply(settings); }
    // Lets go of what is applied without taking it out: it stays, record and all, for a later
    // process to adopt.
    virtual void leave() {}
    // From now on, what apply made is held while it is applied: whatever another program takes
    // out of it is made again at once. `whole` hears, on a thread of its own, false when something
    // could not be made again (the tunnel's traffic may leave outside it meanwhile) and true once
    // all is back. Throws std::runtime_error when the kernel's changes cannot be watched.
    virtual void hold(std::function<void(bool whole)> /*whole*/) {}
    // Holds nothing more until the next apply: the tunnel is ending, and its device goes first.
    virtual void release() {}
};

// Linux: the device, addresses and routes through the routing table in one batch; DNS through
// the given configurator.
// - The device is brought up with the settings' MTU and addresses.
// - A default route goes on the device in a table of its own (kTunnelTable), which rules choose
//   after the main table's own routes but its default: the member's routes still win, and the
//   physical default route stays untouched. An included route that holds the VPN server or an
//   excluded route goes there too.
// - The VPN server and each excluded route are thrown out of that table, back to the main one,
//   so they take whatever way it has at each packet: no change of the uplink (a new gateway, its
//   address gone and back) can take their way, and applying again looks nothing up. The exempt
//   owner's sockets (openvpn's, after its switch) never choose the tunnel's table.
// - Behind each route in that table, an unreachable one of the last metric refuses what it carried
//   while the tunnel's device is gone (the kernel takes its routes with it), rather than let it
//   take the main table's way; the server and the exclusions are still thrown out of it.
// - The same rules for IPv6 where its default goes into the tunnel.
// - The table is claimed empty: a route in it that is not recorded as ours refuses the apply, so
//   that nobody else's route there carries the member's traffic.
// - Each DNS server of the tunnel gets a host route on its device, whatever way it has now.
// - Nothing there already is replaced: a route to a prefix the system routes (any device, any
//   metric) is left out, with a notice, and so never removed; revert() removes only what this
//   configurator added.
// - With a record, every change is saved there before the batch is sent, so that adopt() in a
//   later process can take out what a crashed one left; revert() removes the record. A batch
//   refused half-way is taken out again whole.
class LinuxNetworkConfigurator final : public NetworkConfigurator {
public:
    LinuxNetworkConfigurator(RoutingTable& table, std::unique_ptr<DnsConfigurator> dns,
                             std::unique_ptr<NetworkRecord> record = nullptr);
    // Over this process's rtnetlink.
    explicit LinuxNetworkConfigurator(std::unique_ptr<DnsConfigurator> dns,
                                      std::unique_ptr<NetworkRecord> record = nullptr);
    // The system's: resolved when it runs, else the resolver file (its saved copy at
    // `backupPath`, beside it when empty).
    static std::unique_ptr<DnsConfigurator> systemDns(std::string resolvConfPath = "/etc/resolv.conf",
                                                      std::string backupPath = {});
    ~LinuxNetworkConfigurator() override;

    void apply(const TunnelNetworkSettings& settings) override;
    void revert() override;
    void adopt(const AppliedNetwork& left) override;
    void applyInPlace(const TunnelNetworkSettings& settings) override;
    void leave() override;
    void hold(std::function<void(bool whole)> whole) override;
    void release() override;
    // Told what was left as it was (a route there already, a resolver file someone else wrote).
    void onNotice(Notice notice);
    // Packets of `uid`'s sockets never take the tunnel's default route: openvpn's own, after its
    // switch to its user, whatever server it reconnects to.
    void exemptOwner(unsigned uid);
    // Holds the packet guard below the tunnel's routing from before its first route until after its
    // last (recorded first, as the routes are); hold() keeps it, and the DNS filter, in nftables.
    void guardPackets(std::unique_ptr<PacketGuard> guard);

private:
    void applyLocked(const TunnelNetworkSettings& settings, bool inPlace);
    void revertLocked(bool beforeApply = false);
    // Removes what is applied but `kept`, from the record too.
    void takeOutAllBut(const std::vector<AppliedNetwork::Change>& kept);
    // Gives each of `servers` a host route on the tunnel's device, recorded like the others (one in
    // `kept` stays ours; each goes into `wanted`); drops, with a note, those that cannot go there
    // and any the kernel has no unicast way to. Throws std::runtime_error when none is left.
    void routeDnsIntoTunnel(const TunnelNetworkSettings& settings, std::vector<std::string>& servers,
                            const std::vector<AppliedNetwork::Change>& kept,
                            std::vector<AppliedNetwork::Change>& wanted);
    void note(const std::string& text) const;
    // What is applied, made again where it is gone or changed (the hold's repair).
    Repair putBack();
    // Whether a change the kernel told of may touch what is applied.
    RoutingWatch watched();
    // What the guard holds for `settings`: nothing where they route nothing into the tunnel.
    GuardRules guardRulesOf(const TunnelNetworkSettings& settings) const;
    void releaseGuard();
    // Whole only while both the routing and the tables in nftables are.
    void tellWhole(bool routing, bool whole);

    std::mutex mutex_;
    std::unique_ptr<RoutingTable> ownTable_;
    RoutingTable& table_;
    std::unique_ptr<DnsConfigurator> dns_;
    std::unique_ptr<NetworkRecord> record_;
    AppliedNetwork applied_; // undone in reverse
    Notice notice_;
    bool left_ = false;     // leave(): what is applied outlives it
    bool reverted_ = false; // revert() done, and nothing applied or adopted since
    std::optional<unsigned> exempt_;
    bool holding_ = false; // applied, and not being taken out
    std::unique_ptr<PacketGuard> guard_;
    std::optional<GuardRules> guarded_; // what the guard holds now
    std::mutex wholeMutex_;
    std::function<void(bool)> whole_;
    bool routingWhole_ = true, tablesWhole_ = true, toldWhole_ = true;
    std::unique_ptr<NftablesHold> tablesHold_;
    std::unique_ptr<RoutingHold> hold_; // last: its thread reads the others
};

// 255.255.255.0 -> 24; throws std::invalid_argument for a mask that is not contiguous.
int prefixLengthOfMask(const std::string& mask);

} // namespace vorka::net
