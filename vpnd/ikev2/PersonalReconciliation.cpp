#include "vpnd/ikev2/PersonalVPN.h"
#include "vpnd/ikev2/Reconciliation.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

// The member's wish against what charon holds: at vpnd's start (the last vpnd's connections),
// when charon is listening again, at a tunnel of a connection being settled, and at the bound's
// end; and the end of a connection, with everything charon holds of it.

namespace vorka::vpnd {

using netext::VPNStatus;
using nlohmann::json;

void PersonalVPN::settleLeft() {
    for (auto& [owner, entry] : entries_) {
        const Wish wish = wishes_.read(owner, dns_.recordPath(owner));
        wishes_.remember(owner, wish);
        // Counted from now: a charon that never answers holds nothing in "connecting" for longer.
        awaitChild(entry, &Entry::boundTimer, [this](Entry& e) { boundPassed(e); });
        if (wish == Wish::none) {
            // Applied while it was being made by a vpnd older than the wish record, and never made.
            if (dns_.left(owner)) dns_.revert(owner);
            if (guard_.recorded(owner)) guard_.release(owner);
            // That vpnd may have left the start itself in charon: disconnected meanwhile, as the
            // member reads it, and ended when charon holds something of it.
            entry.checking = true;
            reconcile(owner);
            continue;
        }
        // Being settled, not disconnected: a stop now ends it, and a start waits for it.
        entry.settling = true;
        entry.status = wish == Wish::up && entry.stored.configuration.protocol ? VPNStatus::connecting
                                                                               : VPNStatus::disconnecting;
        // Looked at now, charon running or not; what it left stays as it is until charon answers.
        reconcile(owner);
    }
    // Without a readable configuration nothing can be taken over: what is left of it goes, in
    // charon too.
    std::set<uid_t> left;
    for (const uid_t owner : dns_.leftOwners())
        left.insert(owner);
    for (const uid_t owner : wishes_.ownersOnDisk())
        left.insert(owner);
    for (const uid_t owner : left) {
        if (entryOf(owner)) continue;
        personalLog_.warning("ending what is left of the IKEv2 connection of uid " + std::to_string(owner) +
                             ": no readable configuration");
        wishes_.remember(owner, wishes_.read(owner, {}));
        cleanUp(owner, nullptr);
    }
}

void PersonalVPN::sweepCharon() {
    if (!sweeper_) sweeper_ = std::make_unique<ViciWorker>(options_.viciSocket, poster_);
    sweeper_->submit(
        [this](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            return [this, owners = charonOwners(client, stop)] {
                for (const uid_t owner : owners) {
                    if (entryOf(owner) || cleaning_.count(owner)) continue;
                    personalLog_.warning("ending what charon holds of the IKEv2 connection of uid " +
                                         std::to_string(owner) + ": no configuration of it here");
                    cleanUp(owner, nullptr);
                }
            };
        },
        [this](const std::string& reason) {
            personalLog_.warning("cannot read charon's connections: " + reason);
        });
}

void PersonalVPN::reconcile(uid_t owner, bool boundPassed) {
    auto* entry = entryOf(owner);
    if (!entry) return;
    const auto generation = entry->generation;
    // Only a connection up before the look can have gone meanwhile; one this run is making is
    // settled by its own attempt.
    const bool wasUp = entry->status == VPNStatus::connected || entry->status == VPNStatus::reasserting;
    const std::string name = personalConnectionName(owner);
    worker(owner).submit(
        [this, owner, generation, name, boundPassed,
         wasUp](vici::Client& client, std::stop_token stop) -> ViciWorker::Continuation {
            const auto charon = charonSa(client, name, stop);
            return [this, owner, generation, boundPassed, wasUp, charon] {
                auto* e = entryOf(owner);
                if (e && e->generation == generation) settleWith(owner, charon, boundPassed, wasUp);
            };
        },
        [this, owner, generation, boundPassed](const std::string& reason) {
            personalLog_.warning("cannot read charon's SAs: " + reason);
            auto* e = entryOf(owner);
            if (!e || e->generation != generation || !(e->settling || e->checking)) return;
            // No charon, no tunnel; any other failure settles nothing before the bound's end.
            if (reason.starts_with(netext::kCharonNotRunning))
                return settleWith(owner, {}, boundPassed, false);
            if (boundPassed && e->settling)
                end(*e, "charon did not answer in time after vpnd restarted: " + reason);
        });
}

void PersonalVPN::settleWith(uid_t owner, const CharonSa& charon, bool boundPassed, bool wasUp) {
    auto* e = entryOf(owner);
    if (!e) return;
    const Wish wish = wishes_.of(owner);
    if (e->checking) {
        e->checking = false;
        if (e->boundTimer) loop_.cancel(std::exchange(e->boundTimer, 0));
        // A start since (waiting for the network) has not reached charon yet: what is there is
        // still the older vpnd's.
        if (settle(Wish::none, false, charon, boundPassed) != Settlement::end) return;
        personalLog_.info("ending what charon holds of the IKEv2 connection of uid " + std::to_string(owner) +
                          ": no record wishes it up");
        // A start since (waiting for the network) keeps its wish.
        return takeOut(owner, nullptr);
    }
    if (!e->settling) {
        // What this run makes or ends itself settles itself; only a connection up whose SA went
        // while nobody listened (charon restarted) is looked at here.
        const bool up = e->status == VPNStatus::connected || e->status == VPNStatus::reasserting;
        if (wasUp && up && !charon.establishedFor && !charon.connecting && !charon.going) {
            personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) + " is no longer in charon");
            wentDown(*e);
        }
        return;
    }
    const bool firstAnswer = !std::exchange(e->answered, true);
    switch (settle(wish, dns_.recorded(owner), charon, boundPassed)) {
    case Settlement::adopt:
        return adopt(*e, charon);
    case Settlement::wait:
        // The bound runs from vpnd's start.
        if (firstAnswer)
            personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) +
                              ": charon makes its IKE SA again; taken over once it is up");
        return;
    case Settlement::end:
        if (wish != Wish::up) {
            personalLog_.info("ending the IKEv2 connection of uid " + std::to_string(owner) +
                              " the last vpnd left: its member asked to end it");
            return end(*e, {});
        }
        if (!boundPassed) {
            personalLog_.info("ending the IKEv2 connection of uid " + std::to_string(owner) +
                              ": the last vpnd stopped before it started it in charon");
            return end(*e, "vpnd stopped before the connection was up");
        }
        personalLog_.warning("IKEv2 connection of uid " + std::to_string(owner) + " is not back in time");
        return end(*e, "the connection was not back up in time after vpnd restarted");
    case Settlement::gone:
        e->settling = false;
        if (e->boundTimer) loop_.cancel(std::exchange(e->boundTimer, 0));
        // Up when the last vpnd stopped, and gone with charon or the machine since: its
        // configuration goes. One that was still being made keeps it.
        if (dns_.recordedUp(owner)) {
            ++e->generation;
            setStatus(*e, VPNStatus::disconnected);
            return dropEnded(owner);
        }
        return end(*e, "vpnd stopped before the connection was up, and charon holds nothing of it");
    case Settlement::leave:
        return;
    }
}

void PersonalVPN::boundPassed(Entry& entry) {
    const uid_t owner = entry.stored.owner;
    if (entry.checking) {
        // charon never said: whatever it may hold of it goes once it answers again.
        personalLog_.warning("charon did not answer about the IKEv2 connection of uid " +
                             std::to_string(owner) + " in time: anything of it there goes");
        entry.checking = false;
        worker(owner).cancel();
        return takeOut(owner, nullptr);
    }
    if (!entry.settling) return;
    if (entry.answered) return reconcile(owner, /*boundPassed=*/true);
    personalLog_.warning("charon did not answer about the IKEv2 connection of uid " + std::to_string(owner) +
                         " in time");
    worker(owner).cancel();
    if (wishes_.of(owner) == Wish::up)
        return end(entry, "charon did not answer in time after vpnd restarted");
    end(entry, {});
}

void PersonalVPN::adopt(Entry& entry, const CharonSa& charon) {
    const uid_t owner = entry.stored.owner;
    entry.settling = false;
    cancelChildWaits(entry);
    entry.connectedDate = loop_.clock().wallNow() - std::chrono::seconds(*charon.establishedFor);
    // The DNS servers and filter an earlier vpnd left (or charon's updown handed over meanwhile)
    // are held again in place, into the SA charon names now, before it counts as connected; when
    // they cannot be, or none were recorded (vpnd stopped before they were in place), it ends:
    // never "connected" with lookups outside the tunnel.
    // Those charon's updown handed over while it was settled are in place already. So is the
    // packet guard, held again from its record (none: an older vpnd made it without one).
    try {
        guard_.holdRecorded(owner);
        if (dns_.available() && !entry.dnsReady && !dns_.applyRecorded(owner, charon.reqid))
            return end(entry,
                       "The network settings were not applied: vpnd stopped before the connection's "
                       "DNS servers were in place",
                       netext::FailureKind::settingsNotApplied);
    } catch (const std::exception& error) {
        personalLog_.error(std::string("cannot hold the DNS servers again: ") + error.what());
        return end(entry, std::string("The network settings were not applied: ") + error.what(),
                   netext::FailureKind::settingsNotApplied);
    }
    personalLog_.info("took over the IKEv2 connection of uid " + std::to_string(owner) +
                      " with its DNS servers");
    if (dns_.available()) {
        try {
            dns_.recordUp(owner);
        } catch (const std::exception& error) {
            personalLog_.error(error.what());
        }
    }
    entry.dnsReady = true;
    entry.upPending = false;
    entry.connectedGeneration = entry.generation;
    setStatus(entry, VPNStatus::connected);
    // Its CHILD_SA went while nobody listened.
    if (!charon.tunnel) awaitTunnel(entry);
}

void PersonalVPN::end(Entry& entry, const std::string& reason, std::optional<netext::FailureKind> failure) {
    entry.settling = false;
    cancelChildWaits(entry);
    ++entry.generation;
    if (!reason.empty()) {
        entry.reason = reason;
        entry.failure = failure;
    }
    const uid_t owner = entry.stored.owner;
    const bool wasDown = entry.status == VPNStatus::disconnected;
    // A member's own end reads "disconnected" once charon holds nothing of it.
    if (reason.empty() && !wasDown) setStatus(entry, VPNStatus::disconnecting);
    const auto generation = entry.generation;
    cleanUp(owner, [this, owner, generation] {
        auto* e = entryOf(owner);
        if (!e || e->generation != generation) return;
        setStatus(*e, VPNStatus::disconnected);
        considerOnDemand(*e);
    });
    if (!reason.empty()) {
        if (wasDown) server_.publish(owner, entry.statusEvent(std::string(netext::kPersonalIdentifier)));
        setStatus(entry, VPNStatus::disconnected);
    }
}

void PersonalVPN::cleanUp(uid_t owner, std::function<void()> done) {
    // Kept first: a vpnd that dies before charon holds nothing of it leaves the rest to the next.
    keepWish(owner, Wish::down);
    takeOut(owner, std::move(done));
}

void PersonalVPN::takeOut(uid_t owner, std::function<void()> done) {
    // The tunnel goes: so do the DNS servers it brought.
    dns_.revert(owner);
    const std::string name = personalConnectionName(owner);
    const std::string timeout = milliseconds(options_.terminateTimeout);
    ++cleaning_[owner];
    // The user stays active until charon holds nothing of theirs.
    auto finished = [this, owner, done] {
        if (auto it = cleaning_.find(owner); it != cleaning_.end() && --it->second == 0) {
            cleaning_.erase(it);
            // Unless a start came since.
            wishes_.fulfil(owner, Wish::down);
        }
        if (done) done();
        users_.released();
        if (ended_ && cleaning_.empty()) std::exchange(ended_, {})();
    };
    worker(owner).submit(
        [this, owner, name, timeout, finished](vici::Client& client,
                                               std::stop_token stop) -> ViciWorker::Continuation {
            // The guard goes after charon's routes, on this worker: never after a later start's.
            try {
                takeOutOfCharon(client, name, timeout, stop,
                                {&loop_.clock(), options_.terminateTimeout + options_.charonSlack});
            } catch (...) {
                guard_.release(owner);
                throw;
            }
            guard_.release(owner);
            return finished;
        },
        [this, owner, finished](const std::string& reason) {
            paced(log::Level::warning, "clean-up", owner, "IKEv2 clean-up failed: " + reason);
            // A charon that restarted holds nothing of it; one that did not answer may.
            if (!reason.starts_with(netext::kCharonNotRunning)) takeOutLater(owner);
            finished();
        },
        /*cancellable=*/false);
}

void PersonalVPN::takeOutLater(uid_t owner) {
    if (leftovers_.count(owner)) return;
    leftovers_[owner] = 0;
    retryTakeOut(owner);
}

void PersonalVPN::retryTakeOut(uid_t owner) {
    // A pause between tries: a charon that fails at once is not asked in a loop.
    leftovers_[owner] = loop_.after(options_.charonSlack, [this, owner] {
        auto it = leftovers_.find(owner);
        if (it == leftovers_.end()) return;
        it->second = 0;
        const std::string name = personalConnectionName(owner);
        const std::string timeout = milliseconds(options_.terminateTimeout);
        worker(owner).submit(
            [this, name, timeout, owner](vici::Client& client,
                                         std::stop_token stop) -> ViciWorker::Continuation {
                takeOutOfCharon(client, name, timeout, stop,
                                {&loop_.clock(), options_.terminateTimeout + options_.charonSlack});
                return [this, owner] {
                    if (!leftovers_.erase(owner)) return;
                    personalLog_.info("charon answered again: what it held of the IKEv2 connection of uid " +
                                      std::to_string(owner) + " is out");
                };
            },
            [this, owner](const std::string& reason) {
                if (!leftovers_.count(owner)) return;
                // Gone with a charon that restarted.
                if (reason.starts_with(netext::kCharonNotRunning)) {
                    leftovers_.erase(owner);
                    return;
                }
                retryTakeOut(owner);
            },
            /*cancellable=*/false);
    });
}

void PersonalVPN::endAll(std::function<void()> done) {
    for (auto& [owner, entry] : entries_) {
        entry.settling = entry.checking = false;
        cancelOnDemand(entry);
        cancelChildWaits(entry);
        if (network_.cancel(keyOf(owner))) {
            setStatus(entry, VPNStatus::disconnected);
            continue;
        }
        if (netext::isActive(entry.status))
            disconnect(entry);
        else
            // What charon may still hold of it, and what an earlier vpnd left applied.
            cleanUp(owner, nullptr);
    }
    // Members whose configuration is gone or unreadable: what the last vpnd left of theirs.
    for (const uid_t owner : wishes_.ownersOnDisk())
        if (!entryOf(owner) && !cleaning_.count(owner)) cleanUp(owner, nullptr);
    if (cleaning_.empty()) return done();
    ended_ = std::move(done);
}

void PersonalVPN::dropEnded(uid_t owner) {
    auto* entry = entryOf(owner);
    if (!entry) return;
    dns_.revert(owner);
    guard_.release(owner);
    wishes_.fulfil(owner, Wish::up);
    if (entry->stored.configuration.connectsOnDemand()) return considerOnDemand(*entry);
    if (!store_.erase(owner)) {
        personalLog_.error(std::string("cannot remove: ") + std::strerror(errno));
        return;
    }
    personalLog_.info("removed the IKEv2 configuration of uid " + std::to_string(owner) +
                      ": its connection ended while vpnd was away");
    cancelOnDemand(*entry);
    entries_.erase(owner);
    server_.publish(owner, json{{"event", netext::kStatusEvent},
                                {"identifier", netext::kPersonalIdentifier},
                                {"status", static_cast<int>(VPNStatus::invalid)},
                                {"connectedDate", nullptr}});
}

void PersonalVPN::charonLost(const std::string& reason) {
    personalLog_.warning("charon is gone (" + reason + ")");
    for (auto& [owner, entry] : entries_) {
        // A start still waiting for the member's other tunnel ends too: the app is told
        // "disconnected", and nothing connects later unasked.
        if (network_.cancel(keyOf(owner))) {
            personalLog_.info("IKEv2 start of uid " + std::to_string(owner) + " dropped: charon is gone");
            dropWaiting(entry);
            continue;
        }
        if (!netext::isActive(entry.status)) continue;
        entry.settling = false;
        cancelChildWaits(entry);
        // charon holds nothing of it now.
        wishes_.fulfil(owner, Wish::up);
        wishes_.fulfil(owner, Wish::down);
        // Its tunnel, addresses and routes went with charon; what we applied goes now. Work under
        // way fails on its own and, being stale, changes nothing.
        personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) + " is down: charon is gone");
        entry.reason = std::string(netext::kCharonNotRunning) + " any more (" + reason + ")";
        ++entry.generation;
        dns_.revert(owner);
        guard_.release(owner);
        setStatus(entry, VPNStatus::disconnected);
        considerOnDemand(entry);
    }
    // Nothing of charon's holds the network any more: a start waiting for it may go.
    users_.released();
}

} // namespace vorka::vpnd
