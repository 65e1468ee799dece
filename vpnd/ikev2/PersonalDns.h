#pragma once

#include "platform/log/Log.h"
#include "platform/net/NetworkConfigurator.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/ikev2/PersonalStore.h"
#include "vpnd/ikev2/TablesTold.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// The DNS servers the responder assigns to a member's IKEv2 connection, while they are applied.
// charon's tunnel outlives vpnd, and so do they: a vpnd that stops leaves them (and the DNS
// filter) in place, with two records beside the member's configuration: what charon assigned
// (".dns", also when it assigned none, with the sequence number the member's records are ordered
// by: see PersonalWish) and what was applied (".network", written before each change). The next
// vpnd takes them over in place once charon says the tunnel is still there, or takes them out
// when it is not.
class PersonalDns {
public:
    // The sequence number of a member's next record (PersonalWishes::next).
    using Sequence = std::function<std::uint64_t(uid_t)>;
    // None: nothing is ever applied.
    PersonalDns(RecordedConfiguratorFactory factory, const PersonalStore& store, log::Logger& logger,
                log::CategoryLogger& log, Sequence sequence);

    bool available() const { return static_cast<bool>(factory_); }
    // Applies and records them (none: only recorded); throws std::exception when they are not in
    // place.
    void apply(uid_t owner, const net::TunnelNetworkSettings& settings);
    // Records that the connection is up ("connected" as the member reads it), with the DNS
    // servers recorded or none; what is recorded for it from then on says so too.
    void recordUp(uid_t owner);
    // Whether the record tells a connection that was up: one this vpnd recorded up, or an older
    // vpnd's. Not one recorded while it was being made: it may never have been up.
    bool recordedUp(uid_t owner) const;
    // Takes over what an earlier vpnd recorded for `owner`, holding it again in place (no moment
    // without it), into the IPsec SA `reqid` where charon names one now (it may have made the
    // tunnel's SAs again meanwhile); false when nothing was recorded. Throws std::exception when
    // it cannot be held: then nothing of it is left.
    bool applyRecorded(uid_t owner, std::optional<std::uint32_t> reqid = std::nullopt);
    // Takes them out, and whatever an earlier vpnd left of them.
    void revert(uid_t owner);
    // vpnd stops and charon keeps the tunnel: they stay as they are, records and all.
    void leave(uid_t owner);
    // Whether a record of them is left: the connection was up when the last vpnd stopped.
    bool recorded(uid_t owner) const;
    // Whether anything applied for `owner` by an earlier vpnd may still be in place.
    bool left(uid_t owner) const;
    // Whether an earlier vpnd left an IKEv2 connection's DNS applied in `stateDirectory`: its DNS
    // filter stays until charon has been asked about the tunnel.
    static bool anyLeft(const std::string& stateDirectory);
    // Told, from the DNS filter's watch, whether a member's filter is whole in nftables.
    TablesTold& told() { return told_; }
    // The members an earlier vpnd left DNS applied for.
    std::vector<uid_t> leftOwners() const;

    // The record of what charon assigned: there while the connection is up.
    std::string recordPath(uid_t owner) const;

private:
    std::string networkPath(uid_t owner) const;
    // A configurator for `owner`, holding whatever an earlier vpnd left applied.
    std::unique_ptr<net::NetworkConfigurator> configurator(uid_t owner);

    RecordedConfiguratorFactory factory_;
    const PersonalStore& store_;
    log::Logger& logger_;
    log::CategoryLogger& log_;
    TablesTold told_; // before the configurators, whose watches tell it
    std::map<uid_t, std::unique_ptr<net::NetworkConfigurator>> applied_;
    Sequence sequence_;
    std::set<uid_t> up_;
};

} // namespace vorka::vpnd
