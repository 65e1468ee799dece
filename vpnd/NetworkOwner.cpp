/*
 * Lets a tunnel start take the network at once, after the same user's other tunnel has let go, or
 * not at all while another user holds it. start() parks a blocked key in waiting_ and asks the
 * holder to end; resume(), also given to ActiveUsers as a hook, later begins a parked key.
 */
#include "vpnd/NetworkOwner.h"

#include <exception>

namespace vorka::vpnd {

NetworkOwner::NetworkOwner(ActiveUsers& users, Kind kind) : users_(users), kind_(std::move(kind)) {
    users_.add({[this] {
                    auto holders = kind_.running();
                    for (const auto& [key, owner] : waiting_)
                        holders.push_back({owner, key});
                    return holders;
                },
                [this](const std::string& key, const std::string& reason) {
                    if (cancel(key))
                        kind_.dropped(key);
                    else
                        kind_.end(key, reason);
                },
                [this] { resume(); }});
}

NetworkOwner::Verdict NetworkOwner::start(uid_t owner, const std::string& key) {
    if (const auto other = users_.otherThan(owner)) return {Verdict::What::refused, *other};
    if (waiting(key)) return {Verdict::What::waiting};
    if (!users_.heldBesides(key)) {
        kind_.begin(key);
        return {Verdict::What::begun};
    }
    // The member's own tunnel holds the network: it goes first, as on a line switch.
    waiting_[key] = owner;
    kind_.waits(key);
    users_.endBesides(key);
    // The holder may already have let go while endBesides ran, in which case the parked start
    // begins here. The verdict stays waiting even then.
    if (!users_.heldBesides(key)) resume();
    return {Verdict::What::waiting};
}

bool NetworkOwner::cancel(const std::string& key) {
    return waiting_.erase(key) > 0;
}

void NetworkOwner::close() {
    closed_ = true;
    waiting_.clear();
}

void NetworkOwner::resume() {
    if (closed_) return;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        const std::string key = it->first;
        if (users_.heldBesides(key)) continue;
        // Erased before begin, so that the holders hook does not list the key as both waiting and
        // running. `key` is a copy because this destroys it->first.
        waiting_.erase(it);
        try {
            kind_.begin(key);
        } catch (const std::exception& e) {
            kind_.failed(key, e.what());
        }
        return;
    }
}

} // namespace vorka::vpnd
