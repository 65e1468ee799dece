#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vorka::vpnd {

// The tunnels, of any kind, that hold the machine's one routing table and resolver: starting, up,
// still being taken down, or waiting to start. One run owns the network at a time: a second one
// would lay its routes and resolver over the first's, and whichever ended first would take out
// what the other relies on. Another user's start is refused while a tunnel of theirs is starting,
// up or waiting (charon would also hold two users' secrets at once), and waits while one is only
// on its way out; a user's new start ends their running tunnel first and begins once it has gone,
// as a line switch does.
class ActiveUsers {
public:
    struct Holder {
        uid_t owner = 0;
        std::string key; // unique across kinds
        // Only on its way out (stopped, failed, removed): it holds the network until it has gone,
        // but holds no tunnel another user's start is refused for.
        bool going = false;
    };
    struct Kind {
        // What this kind holds now; asked afresh each time.
        std::function<std::vector<Holder>()> holders;
        // Ends one of its tunnels, for `reason` when not the member's own doing (empty); a start
        // still waiting for the network is dropped.
        std::function<void(const std::string& key, const std::string& reason)> end;
        // Starts what waits for the network, now that something let go of it.
        std::function<void()> resume;
    };

    void add(Kind kind) { kinds_.push_back(std::move(kind)); }

    // A user other than `uid` whose tunnel is starting, up or waiting; none when `uid` may start
    // (at once, or once what is on its way out has gone).
    std::optional<uid_t> otherThan(uid_t uid) const {
        for (const auto& kind : kinds_)
            for (const auto& holder : kind.holders())
                if (holder.owner != uid && !holder.going) return holder.owner;
        return std::nullopt;
    }

    // Whether a tunnel other than `key` holds the network.
    bool heldBesides(const std::string& key) const {
        for (const auto& kind : kinds_)
            for (const auto& holder : kind.holders())
                if (holder.key != key) return true;
        return false;
    }

    // Ends every tunnel but `key`, for `reason` (see Kind::end); they let go later, each kind
    // telling `released`. One on its way out already is left to end.
    void endBesides(const std::string& key, const std::string& reason = {}) {
        std::vector<std::pair<const Kind*, std::string>> others;
        for (const auto& kind : kinds_)
            for (const auto& holder : kind.holders())
                if (holder.key != key && !holder.going) others.emplace_back(&kind, holder.key);
        for (const auto& [kind, other] : others)
            kind->end(other, reason);
    }

    // A tunnel let go of the network: whatever waits for it may start.
    void released() {
        for (const auto& kind : kinds_)
            if (kind.resume) kind.resume();
    }

private:
    std::vector<Kind> kinds_;
};

} // namespace vorka::vpnd
