#pragma once

#include "vpnd/ActiveUsers.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// One kind's side of the one-owner rule (see ActiveUsers): whether a start may begin, waits for
// the member's other tunnel to let go of the network, or is refused for another user's; which
// waiting start begins once the network is free; and when an on-demand start may take it. Both
// kinds of tunnel go through it, so that the rule is the same for both. No I/O: the kind begins
// its tunnels and publishes their status through the hooks.
class NetworkOwner {
public:
    struct Kind {
        // This kind's tunnels that hold the network (starting, up, or on their way out), waiting
        // starts left out: those are held here.
        std::function<std::vector<ActiveUsers::Holder>()> running;
        // Ends the running tunnel `key`, for `reason` when it is not the member's doing (empty).
        std::function<void(const std::string& key, const std::string& reason)> end;
        // Begins `key`'s tunnel now; throws std::exception when it cannot.
        std::function<void(const std::string& key)> begin;
        // `key`'s start waits: it shows as connecting meanwhile.
        std::function<void(const std::string& key)> waits;
        // A waiting start of `key` could not begin once its turn came (begin threw `reason`).
        std::function<void(const std::string& key, const std::string& reason)> failed;
        // A waiting start of `key` was ended by the member's next start: back to disconnected.
        std::function<void(const std::string& key)> dropped;
    };
    struct Verdict {
        enum class What { begun, waiting, refused } what = What::begun;
        uid_t other = 0; // who holds the network, when refused
    };

    NetworkOwner(ActiveUsers& users, Kind kind);
    NetworkOwner(const NetworkOwner&) = delete;
    NetworkOwner& operator=(const NetworkOwner&) = delete;

    // A start of `key` by `owner`: refused while another user holds the network; begun at once when
    // nothing else holds it; otherwise the member's other tunnel is ended and this one waits until
    // it has let go. A failed begin at once throws to the caller.
    Verdict start(uid_t owner, const std::string& key);
    bool waiting(const std::string& key) const { return waiting_.count(key) > 0; }
    // Drops a waiting start of `key` (stopped, removed, turned off, charon gone) without a hook;
    // whether there was one.
    bool cancel(const std::string& key);
    // Whether an on-demand start of `key` may begin now: nothing else holds the network, the
    // member's own other tunnel included.
    bool freeFor(const std::string& key) const { return !users_.heldBesides(key); }
    // No waiting start begins any more; those waiting are dropped without a hook.
    void close();

private:
    void resume();

    ActiveUsers& users_;
    Kind kind_;
    std::map<std::string, uid_t> waiting_; // key -> owner
    bool closed_ = false;
};

} // namespace vorka::vpnd
