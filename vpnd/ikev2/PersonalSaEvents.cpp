#include "vpnd/ikev2/PersonalVPN.h"

#include <algorithm>
#include <utility>

// charon's SA events, read as what they mean for a member's tunnel: up, a reauthentication or
// rekey that is no end, a CHILD_SA gone under an IKE SA that stays, or a real end.

namespace vorka::vpnd {

using netext::VPNStatus;

void PersonalVPN::eventArrived(const vici::Event& event) {
    if (event.name == "ike-rekey") return ikeRekeyed(event.message);
    if (event.name != "ike-updown" && event.name != "child-updown") return;
    const auto* upValue = event.message.value("up");
    const bool up = upValue && *upValue == "yes";
    for (const auto& item : event.message.entries()) {
        const auto* sa = std::get_if<vici::Message>(&item.value);
        if (!sa) continue;
        const auto owner = ownerOfName(item.name);
        if (!owner) continue;
        auto* entry = entryOf(*owner);
        if (entry && entry->settling) {
            // A tunnel of the connection being settled: looked at now, not at the bound.
            if (up && event.name == "child-updown") reconcile(*owner);
        } else if (up) {
            // Being taken out: stopped, or its attempt failed. It goes with that.
            const bool goes = entry && (entry->status == VPNStatus::disconnecting ||
                                        (entry->status == VPNStatus::connecting && entry->failed));
            if (!entry || entry->status == VPNStatus::disconnected || entry->status == VPNStatus::invalid ||
                goes) {
                // Came up after it was stopped or removed: take it down again.
                if (!goes) cleanUp(*owner, nullptr);
                continue;
            }
            if (const auto* id = sa->value("uniqueid")) entry->ikeSa = *id;
            // Its routes in charon's table from now on (a reauthentication's new virtual IP too).
            if (event.name == "child-updown") entry->charonRoutes = charonRoutesOf(*sa);
            // Up while its start is under way: connected once charon says the start succeeded.
            if (event.name != "child-updown" || entry->initiating) continue;
            if (entry->reauthTimer) {
                loop_.cancel(std::exchange(entry->reauthTimer, 0));
                personalLog_.info("IKEv2 connection of uid " + std::to_string(*owner) + " reauthenticated");
            }
            if (entry->tunnelTimer) {
                loop_.cancel(std::exchange(entry->tunnelTimer, 0));
                personalLog_.info("IKEv2 connection of uid " + std::to_string(*owner) +
                                  " has a new CHILD_SA");
            }
            becomeConnected(*entry);
        } else if (!entry ||
                   (entry->status != VPNStatus::connected && entry->status != VPNStatus::reasserting)) {
            continue;
        } else if (event.name == "child-updown") {
            childWentDown(*entry, *sa);
        } else if (!reauthenticating(*entry, *sa)) {
            // charon lost it (the peer went away or closed it).
            wentDown(*entry);
        }
    }
}

void PersonalVPN::ikeRekeyed(const vici::Message& message) {
    for (const auto& item : message.entries()) {
        const auto owner = ownerOfName(item.name);
        auto* entry = owner ? entryOf(*owner) : nullptr;
        const auto* sa = std::get_if<vici::Message>(&item.value);
        const auto* fresh = sa ? sa->section("new") : nullptr;
        const auto* id = fresh ? fresh->value("uniqueid") : nullptr;
        if (!entry || !id || !netext::isActive(entry->status)) continue;
        // The new SA is the connection from now on; the old one goes without a down.
        personalLog_.info("IKEv2 connection of uid " + std::to_string(*owner) + ": IKE SA rekeyed to " + *id);
        entry->ikeSa = *id;
    }
}

bool PersonalVPN::reauthenticating(Entry& entry, const vici::Message& sa) {
    const uid_t owner = entry.stored.owner;
    const auto* id = sa.value("uniqueid");
    // Made before the old one broke: the new SA is up already.
    if (id && !entry.ikeSa.empty() && *id != entry.ikeSa) {
        personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) + ": IKE SA " + *id +
                          " replaced by " + entry.ikeSa);
        return true;
    }
    // Broken before the new one is made: charon makes it as the old one goes.
    const auto* tasks = sa.list("tasks-active");
    if (!tasks || std::find(tasks->begin(), tasks->end(), "IKE_REAUTH") == tasks->end()) return false;
    personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) +
                      " reauthenticates: charon makes its IKE SA again");
    entry.ikeSa.clear();
    if (entry.reauthTimer) loop_.cancel(entry.reauthTimer);
    awaitChild(entry, &Entry::reauthTimer, [this](Entry& e) {
        personalLog_.warning("IKEv2 connection of uid " + std::to_string(e.stored.owner) +
                             ": its reauthentication did not complete");
        e.reason = "the server did not complete the reauthentication";
        wentDown(e);
    });
    return true;
}

void PersonalVPN::childWentDown(Entry& entry, const vici::Message& sa) {
    // The IKE SA goes with it (ended, or reauthenticated): its own down has settled that. A
    // normal CHILD_SA rekey brings no down at all (charon tells it by child-rekey).
    const auto* state = sa.value("state");
    const auto* id = sa.value("uniqueid");
    if (!state || *state != "ESTABLISHED" || (id && !entry.ikeSa.empty() && *id != entry.ikeSa) ||
        entry.reauthTimer || entry.tunnelTimer)
        return;
    personalLog_.info("IKEv2 connection of uid " + std::to_string(entry.stored.owner) +
                      ": its CHILD_SA went down while the IKE SA stays");
    awaitTunnel(entry);
}

void PersonalVPN::awaitTunnel(Entry& entry) {
    awaitChild(entry, &Entry::tunnelTimer, [this](Entry& e) {
        const uid_t owner = e.stored.owner;
        const auto generation = e.generation;
        // The tunnel's end is charon's word, not only the event's: a CHILD_SA that a rekey made
        // redundant is no end.
        worker(owner).submit(
            [this, owner, generation](vici::Client& client,
                                      std::stop_token stop) -> ViciWorker::Continuation {
                const bool tunnel = charonSa(client, personalConnectionName(owner), stop).tunnel;
                return [this, owner, generation, tunnel] {
                    auto* e = entryOf(owner);
                    if (!e || e->generation != generation) return;
                    if (tunnel)
                        return personalLog_.info("IKEv2 connection of uid " + std::to_string(owner) +
                                                 ": charon still carries its tunnel");
                    personalLog_.warning("IKEv2 connection of uid " + std::to_string(owner) +
                                         ": no CHILD_SA came back");
                    e->reason = "the server closed the tunnel";
                    wentDown(*e);
                };
            },
            // charon gone: charonLost settles it.
            [this](const std::string& reason) {
                personalLog_.warning("cannot read charon's SAs: " + reason);
            });
    });
}

void PersonalVPN::awaitChild(Entry& entry, EventLoop::TimerId Entry::*timer,
                             std::function<void(Entry&)> expired) {
    const uid_t owner = entry.stored.owner;
    const auto generation = entry.generation;
    entry.*timer =
        loop_.after(options_.initiateTimeout, [this, owner, generation, timer, expired = std::move(expired)] {
            auto* e = entryOf(owner);
            if (!e) return;
            e->*timer = 0;
            if (e->generation == generation) expired(*e);
        });
}

void PersonalVPN::wentDown(Entry& entry) {
    personalLog_.info("IKEv2 connection went down");
    cancelChildWaits(entry);
    ++entry.generation;
    setStatus(entry, VPNStatus::disconnected);
    cleanUp(entry.stored.owner, nullptr);
    considerOnDemand(entry);
}

void PersonalVPN::cancelChildWaits(Entry& entry) {
    for (auto* timer : {&entry.reauthTimer, &entry.tunnelTimer, &entry.boundTimer})
        if (*timer) loop_.cancel(std::exchange(*timer, 0));
}

} // namespace vorka::vpnd
