#pragma once

#include <functional>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// The users whose tunnels, of any kind, are starting, up or still being taken down. One user's
// tunnels at a time: another user's start would take over the routes and the resolver under a
// running tunnel, and charon would hold two users' secrets at once.
class ActiveUsers {
public:
    // The users one kind of configuration keeps busy; asked afresh each time.
    using Source = std::function<std::set<uid_t>()>;

    void add(Source source) { sources_.push_back(std::move(source)); }

    // A user other than `uid` whose tunnel is active; none when `uid` may start.
    std::optional<uid_t> otherThan(uid_t uid) const {
        for (const auto& source : sources_)
            for (uid_t user : source())
                if (user != uid) return user;
        return std::nullopt;
    }

private:
    std::vector<Source> sources_;
};

} // namespace vorka::vpnd
