#pragma once

#include "platform/log/Log.h"
#include "vpnd/ikev2/PersonalStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// What a member last asked of their IKEv2 connection: up (a start, on demand too) or down (a
// stop, a removal, or vpnd's own end of it, until charon holds nothing of it). Kept on disk before
// it is acted on, in a root-only file beside the configuration ("personal-UID.wish"), so that a
// vpnd that stops or dies at any moment leaves it to the next one. None once it is fulfilled
// (down) or the connection ended.
// An older vpnd kept only a wish to stop ("personal-UID.stop", empty) and knew a connection up by
// its DNS record: a down is written there too. Of the records left, the newest tells the wish,
// whichever vpnd wrote it (a downgrade's vpnd leaves ours as they were).
// Newest by the sequence number each record of ours carries (in the wish and the DNS record's
// JSON, as the stop's text), which no clock stepped back reverses; a record without one (an
// older vpnd's) is placed by its mtime against the newest of ours. Older vpnds read only what
// they knew: the wish, the stop's presence and mtime, the DNS record's settings.
enum class Wish { none, up, down };

class PersonalWishes {
public:
    PersonalWishes(const PersonalStore& store, log::CategoryLogger& log);

    // The member's wish as the last vpnd left it; `upRecord`: the path of the record of a
    // connection up (its DNS record), which an older vpnd went by; empty: none.
    Wish read(uid_t owner, const std::string& upRecord);
    // The sequence number of the member's next record: one past every record read or written.
    std::uint64_t next(uid_t owner) { return ++sequence_[owner]; }
    // Throws std::system_error when it cannot be kept.
    void record(uid_t owner, Wish wish);
    // None again; only when it is still `fulfilled` (a start since a stop keeps its up).
    void fulfil(uid_t owner, Wish fulfilled);
    // What this run holds for `owner` (read at start, recorded since).
    Wish of(uid_t owner) const;
    void remember(uid_t owner, Wish wish) { wishes_[owner] = wish; }
    // Members with a wish on disk, a configuration of theirs readable or not.
    std::vector<uid_t> ownersOnDisk() const;

private:
    std::string path(uid_t owner) const;
    std::string stopPath(uid_t owner) const;

    const PersonalStore& store_;
    log::CategoryLogger& log_;
    std::map<uid_t, Wish> wishes_;
    std::map<uid_t, std::uint64_t> sequence_;
};

// The sequence number a record's JSON carries ("sequence"), if any.
std::optional<std::uint64_t> recordSequence(const nlohmann::json& record);

} // namespace vorka::vpnd
