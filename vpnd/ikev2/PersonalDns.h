#pragma once

#include "platform/log/Log.h"
#include "platform/net/NetworkConfigurator.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/ikev2/PersonalStore.h"

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

// The DNS servers the responder assigns to a member's IKEv2 connection, while they are applied.
// They are recorded in the state folder so that a vpnd started while charon still holds the
// connection puts them back.
class PersonalDns {
public:
    // None: nothing is ever applied.
    PersonalDns(NetworkConfiguratorFactory factory, const PersonalStore& store, log::CategoryLogger& log);

    bool available() const { return static_cast<bool>(factory_); }
    // Applies and records them; throws std::exception when they are not in place.
    void apply(uid_t owner, const net::TunnelNetworkSettings& settings);
    // What an earlier vpnd recorded for `owner` goes back; false when nothing was recorded. Throws
    // std::exception when it cannot be applied.
    bool applyRecorded(uid_t owner);
    // Takes them out. With `keepRecord` (vpnd stops, charon keeps the tunnel) the next vpnd
    // applies them again.
    void revert(uid_t owner, bool keepRecord = false);
    // Whether a record of them is left: the connection was up when the last vpnd stopped.
    bool recorded(uid_t owner) const;

private:
    std::string recordPath(uid_t owner) const;

    NetworkConfiguratorFactory factory_;
    const PersonalStore& store_;
    log::CategoryLogger& log_;
    std::map<uid_t, std::unique_ptr<net::NetworkConfigurator>> applied_;
};

} // namespace vorka::vpnd
