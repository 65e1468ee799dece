#pragma once

#include "platform/log/Log.h"
#include "platform/net/NftablesHold.h"
#include "platform/net/PacketGuard.h"
#include "vpnd/ikev2/PersonalStore.h"
#include "vpnd/ikev2/TablesTold.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

// The packet guard below a member's IKEv2 tunnel (NftablesPacketGuard's IKEv2 table): made before
// charon is asked to initiate, so nothing the tunnel will carry leaves by the uplink in clear while
// charon makes its routes or after another program changes them; it lets out charon's IKE and ESP
// to the server, and anything by the tunnel's device (kernel-libipsec's, once charon's updown
// names it) or into an IPsec SA. Recorded (".guard") before it is made; charon's tunnel outlives
// vpnd, and so does the guard: the next vpnd holds it again from the record when it takes the
// connection over, and it goes with the connection on every path.
class PersonalGuard {
public:
    using Factory = std::function<std::unique_ptr<net::PacketGuard>()>;
    // None: nothing is ever held (a vpnd that only records its network settings).
    PersonalGuard(Factory factory, const PersonalStore& store, log::CategoryLogger& log);
    ~PersonalGuard();

    bool available() const { return static_cast<bool>(factory_); }
    // Recorded, then held: charon's IKE and ESP to `server` (an address; a host name: to any).
    // Throws std::exception when it cannot be held: then nothing of it is left.
    void hold(uid_t owner, const std::string& server);
    // The tunnel as charon's updown tells it: its own device (kernel-libipsec's; none where the
    // kernel carries ESP) and a prefix it carries (one an updown; the first replaces charon's
    // proposal of every IPv4 destination). An updown that finds no device of the tunnel's (a
    // CHILD_SA made while another program had it down) keeps the one held. Returns the device
    // held, none where nothing is. Throws std::exception.
    std::string narrow(uid_t owner, const std::string& device, const std::string& carried);
    // Held again from what an earlier vpnd recorded; false when nothing was. Throws std::exception.
    bool holdRecorded(uid_t owner);
    // Gone, with its record; safe when nothing is held.
    void release(uid_t owner);
    // Whether `owner`'s guard is recorded.
    bool recorded(uid_t owner) const;

    // The IKEv2 table stays where a member's records say its connection is up (it outlives vpnd);
    // otherwise it goes. For `vorka-vpnd --restore-left` and vpnd's start.
    static void releaseLeft(const std::string& stateDirectory, log::Logger& logger);
    // Told, from the guard's watch, whether each member's guard is whole in nftables.
    TablesTold& told() { return told_; }

private:
    std::string recordPath(uid_t owner) const;
    // Holds the rules of the members held now, or lets everything out when there are none.
    void holdHeld();
    // Puts it back at once after another program removed it.
    void watch();

    Factory factory_;
    const PersonalStore& store_;
    log::CategoryLogger& log_;
    std::mutex mutex_; // the hold's thread reasserts
    std::unique_ptr<net::PacketGuard> guard_;
    std::map<uid_t, net::GuardRules> held_;
    TablesTold told_;
    std::unique_ptr<net::NftablesHold> tablesHold_; // last: its thread uses the others
};

} // namespace vorka::vpnd
