#pragma once

#include "platform/log/Log.h"
#include "platform/net/TableHold.h"
#include "platform/netext/PersonalConfiguration.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/ActiveUsers.h"
#include "vpnd/ConnectionState.h"
#include "vpnd/DiskWorker.h"
#include "vpnd/EventLoop.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/NetworkOwner.h"
#include "vpnd/RefusalLog.h"
#include "vpnd/Server.h"
#include "vpnd/ikev2/CharonConfiguration.h"
#include "vpnd/ikev2/CharonJobs.h"
#include "vpnd/ikev2/CharonRoutes.h"
#include "vpnd/ikev2/PersonalDns.h"
#include "vpnd/ikev2/PersonalGuard.h"
#include "vpnd/ikev2/PersonalStore.h"
#include "vpnd/ikev2/PersonalWish.h"
#include "vpnd/ikev2/ViciWorker.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace vorka::vpnd {

// The personal IKEv2 configuration of each user, carried by charon over its VICI socket. The
// configuration and its secret and certificate live in a root-only 0600 file; charon holds the
// connection and the EAP secret only while the connection is wanted. charon's SAs outlive vpnd:
// a restarted vpnd reads them back and adopts a running connection.
// The EAP secret is owned by its user name alone, so charon would answer any connection naming
// that user with it: charon holds one user's connection and secret at a time. A user counts among
// the active users from the start until charon holds nothing of theirs, and a connect first takes
// out any other user's secret that is still there.
class PersonalVPN {
public:
    // The applier puts the DNS servers the responder assigns into the system; none: not applied.
    PersonalVPN(EventLoop& loop, Server& server, ActiveUsers& users, std::string stateDirectory,
                PersonalOptions options, log::Logger& logger,
                RecordedConfiguratorFactory applierFactory = nullptr,
                PersonalGuard::Factory guardFactory = nullptr);
    // charon keeps the tunnels, and their DNS servers and filter stay (PersonalDns).
    ~PersonalVPN();
    // For a vpnd that no other follows (the package's removal): every connection ends, and `done`
    // runs once charon holds nothing of them and their DNS servers are out.
    void endAll(std::function<void()> done);

private:
    using Stored = PersonalStored;
    struct Entry : ConnectionState {
        Stored stored;
        // Every start and stop bumps it; results of an older one are stale and dropped.
        std::uint64_t generation = 0;
        // The generation that came up, if any: its stop is no stop while connecting.
        std::uint64_t connectedGeneration = 0;
        EventLoop::TimerId onDemandTimer = 0;
        // charon's updown told us the responder's DNS (applied, or none assigned): "connected"
        // waits for it, at most kDnsWait.
        bool dnsReady = false;
        bool upPending = false;
        // charon has not answered the attempt's initiate yet: an up it reports meanwhile is not
        // yet "connected" (the initiate may still fail, its time-out running out, say).
        bool initiating = false;
        // The attempt failed and its clean-up runs ("connecting" as the member reads it):
        // nothing that arrives for it is applied.
        bool failed = false;
        EventLoop::TimerId dnsTimer = 0;
        // Wished up when this run started (taken over from the last vpnd) and not yet settled
        // with what charon holds: "connecting" meanwhile, within boundTimer.
        bool settling = false;
        // Wished nothing when this run started (as an older vpnd leaves it): charon is asked
        // whether it holds anything of it all the same, which then goes; within boundTimer.
        bool checking = false;
        // Counted from this run's start; it ends the settling or the check.
        EventLoop::TimerId boundTimer = 0;
        // charon has answered a look while it was settled.
        bool answered = false;
        // charon's unique id of the IKE SA last seen up; an older one going is no end.
        std::string ikeSa;
        // charon re-establishes it for a reauthentication (the old SA went first): it stays up
        // until the new CHILD_SA is, at most initiateTimeout.
        EventLoop::TimerId reauthTimer = 0;
        // Its CHILD_SA went while the IKE SA stayed (the server closed it): up until a new one
        // comes, for at most initiateTimeout, and then only if charon still carries a tunnel.
        EventLoop::TimerId tunnelTimer = 0;
        // charon's rule or routes for it are gone and could not be put back: "reasserting".
        bool routingBroken = false;
        // Its DNS filter or packet guard is gone from nftables and could not be made again.
        bool filterBroken = false;
        bool guardBroken = false;
        bool broken() const { return routingBroken || filterBroken || guardBroken; }
        // Its routes in charon's table, by the last CHILD_SA charon reported up.
        net::TableHold::Own charonRoutes;
    };

    void load(const Request& request);
    void save(const Request& request);
    // The rest of a save, once the configuration is on disk.
    void saved(const Request& request, Stored stored);
    void remove(const Request& request);
    void start(const Request& request);
    void stop(const Request& request);
    void updown(const Request& request);
    // Up in charon: connected once its DNS is in place.
    void becomeConnected(Entry& entry);

    nlohmann::json view(const Entry& entry) const;
    void setStatus(Entry& entry, netext::VPNStatus status);
    // While it is up, what charon made for its tunnel is held against other programs (see
    // TableHold); `fresh`: a new CHILD_SA, whose routes are held from now on.
    void holdCharonRouting(Entry& entry, bool fresh);
    // Asks charon which of its routes are the tunnel's (one taken over knows none yet).
    void learnCharonRoutes(Entry& entry);
    void connect(Entry& entry);
    // The attempt under way failed: whatever of it is still to come is stale. Returns the
    // generation its clean-up ends.
    std::uint64_t endAttempt(Entry& entry);
    void disconnect(Entry& entry);
    // Keeps the wish down, then takes the connection and its secret out of charon; `done` runs once
    // it is gone.
    void cleanUp(uid_t owner, std::function<void()> done);
    // The same, with whatever wish is kept left as it is.
    void takeOut(uid_t owner, std::function<void()> done);
    // A clean-up charon did not answer in time (hung): once it answers again, what it still holds
    // of the member goes, unless the member starts again first. It holds nothing of the network.
    void takeOutLater(uid_t owner);
    void retryTakeOut(uid_t owner);
    // The one place where the member's wish meets what charon holds (PersonalReconciliation.cpp):
    // reads charon's SAs and connection, then settles the connection by them; `boundPassed`: the
    // wait for a connection charon still makes is over.
    void reconcile(uid_t owner, bool boundPassed = false);
    // `wasUp`: connected when the look began.
    void settleWith(uid_t owner, const CharonSa& charon, bool boundPassed, bool wasUp);
    // charon holds it up: taken over, with the DNS servers and filter the last vpnd left.
    void adopt(Entry& entry, const CharonSa& charon);
    // Ends it with `reason` (none: the member's own end): everything goes, secret included.
    void end(Entry& entry, const std::string& reason,
             std::optional<netext::FailureKind> failure = std::nullopt);
    // At start: each member's wish as the last vpnd left it, and what is left of members whose
    // configuration is gone or unreadable.
    void settleLeft();
    // The bound on settling or checking passed: looked at a last time, or, charon never having
    // answered, ended without its word.
    void boundPassed(Entry& entry);
    // What a member can cause as often as it asks (a start that fails, a clean-up that fails, a stop
    // while connecting) is logged as refusals are: a line per member and kind an interval, then a
    // count.
    void paced(log::Level level, const std::string& kind, uid_t owner, std::string message);
    // Keeps the wish on disk before it is acted on; false (logged) when it cannot be kept.
    bool keepWish(uid_t owner, Wish wish);
    // A connection that was up when the last vpnd stopped and that no tunnel holds any more (the
    // machine or charon restarted meanwhile): the app's removal never came, so its configuration
    // and secret go now, unless it connects on demand.
    void dropEnded(uid_t owner);
    // Whatever charon holds under the connection name of a member with no configuration here
    // (and so no record wishing it up) goes.
    void sweepCharon();
    // charon went away: what it carried went with it.
    void charonLost(const std::string& reason);
    void eventArrived(const vici::Event& event);
    // charon rekeyed an IKE SA (in place, not a reauthentication).
    void ikeRekeyed(const vici::Message& message);
    // charon ended the connection: so do we.
    void wentDown(Entry& entry);
    // An IKE SA of the connection went down in a reauthentication: true when it stays up.
    bool reauthenticating(Entry& entry, const vici::Message& sa);
    // A CHILD_SA of the connection went down: the tunnel's end unless it is the IKE SA's (which
    // its own down settles) or a new one follows.
    void childWentDown(Entry& entry, const vici::Message& sa);
    // No CHILD_SA carries the connection: it ends unless one comes.
    void awaitTunnel(Entry& entry);
    void cancelChildWaits(Entry& entry);
    // Sets `timer` to run `expired` once initiateTimeout passes with the connection as it is now.
    void awaitChild(Entry& entry, EventLoop::TimerId Entry::*timer, std::function<void(Entry&)> expired);
    void considerOnDemand(Entry& entry);
    void cancelOnDemand(Entry& entry);
    // The one run that owns the network (see NetworkOwner).
    static std::string keyOf(uid_t owner);
    Entry* entryOfKey(const std::string& key);
    std::vector<ActiveUsers::Holder> holders() const;
    // A start that waited is over before it reached charon.
    void dropWaiting(Entry& entry);

    void loadStored();
    ViciWorker& worker(uid_t owner);
    Entry* entryOf(uid_t owner);

    EventLoop& loop_;
    Server& server_;
    ActiveUsers& users_;
    std::string directory_;
    PersonalOptions options_;
    log::Logger& logger_;
    log::CategoryLogger personalLog_{logger_, "vpnd.personal"};
    RefusalLog refusals_{loop_, personalLog_};
    PersonalStore store_{directory_, personalLog_};
    PersonalDns dns_;
    PersonalGuard guard_;
    PersonalWishes wishes_{store_, personalLog_};
    std::map<uid_t, Entry> entries_;
    // Clean-ups submitted and not yet finished, by user: charon may still hold their secret.
    std::map<uid_t, int> cleaning_;
    // Members whose clean-up charon did not answer, with the timer of the next try (0: under way).
    std::map<uid_t, EventLoop::TimerId> leftovers_;
    std::function<void()> ended_; // endAll's, once no clean-up is left
    NetworkOwner network_;
    // Held by the workers while they put a user's credentials into charon.
    CharonCredentials credentials_;
    LoopPoster poster_; // before the threads that post to it
    DiskWorker disk_{poster_};
    std::map<uid_t, std::unique_ptr<ViciWorker>> workers_;
    std::unique_ptr<ViciWorker> sweeper_; // sweepCharon's
    std::unique_ptr<ViciEvents> events_;
    // The one tunnel up holds charon's table; it posts, so it goes before the poster.
    std::map<uid_t, std::unique_ptr<net::TableHold>> holds_;
};

} // namespace vorka::vpnd
