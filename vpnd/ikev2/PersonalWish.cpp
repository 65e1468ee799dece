/*
 * Keeps a member's last wish in small files and in a map, so that it outlives the process. read
 * weighs up to three records on disk and raises the member's sequence counter to the highest
 * number found, but leaves the map to remember. record draws the next number, writes the files and
 * then changes the map; fulfil clears both. Call read before a member's first record, or numbering
 * starts at 1 again, beneath what is on disk.
 */
#include "vpnd/ikev2/PersonalWish.h"

#include "platform/text/JsonReader.h"
#include "vpnd/ProfileStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace vorka::vpnd {

namespace {

constexpr const char* kWishSuffix = ".wish";
constexpr const char* kStopSuffix = ".stop";
constexpr std::size_t kMaxWish = 4096;

const char* nameOf(Wish wish) {
    return wish == Wish::up ? "up" : "down";
}

} // namespace

PersonalWishes::PersonalWishes(const PersonalStore& store, log::CategoryLogger& log)
    : store_(store), log_(log) {}

std::string PersonalWishes::path(uid_t owner) const {
    return store_.pathOf(owner, kWishSuffix);
}

std::string PersonalWishes::stopPath(uid_t owner) const {
    return store_.pathOf(owner, kStopSuffix);
}

Wish PersonalWishes::read(uid_t owner, const std::string& upRecord) {
    // Each record that is there: its sequence number (ours), and when it was written.
    struct Said {
        Wish wish;
        std::optional<std::uint64_t> sequence;
        timespec at;
    };
    std::vector<Said> said;
    const auto writtenAt = [](const std::string& path) -> std::optional<timespec> {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        return st.st_mtim;
    };
    if (const auto text = ProfileStore::readFile(path(owner), kMaxWish)) {
        try {
            const auto record = text::readJsonOrThrow(*text);
            const auto wish = record.at("wish").get<std::string>();
            // Caught below, so an unknown word is logged and passed over just as broken JSON is.
            if (wish != "up" && wish != "down") throw std::runtime_error("no such wish: " + wish);
            if (const auto at = writtenAt(path(owner)))
                said.push_back({wish == "up" ? Wish::up : Wish::down, recordSequence(record), *at});
        } catch (const std::exception& e) {
            log_.error("unreadable " + path(owner) + " (" + e.what() + "): going by the other records");
        }
    } else if (errno != ENOENT) {
        log_.error("ignored " + path(owner) + ": not a record of ours");
    }
    // What an older vpnd left, or left since: its stop is empty, ours holds the number.
    if (const auto at = writtenAt(stopPath(owner))) {
        std::optional<std::uint64_t> sequence;
        // parse is told not to throw: an empty stop gives a discarded value, for which
        // recordSequence returns nullopt, so the stop still counts, by its mtime.
        if (const auto text = ProfileStore::readFile(stopPath(owner), kMaxWish))
            sequence = recordSequence(nlohmann::json::parse(*text, nullptr, false));
        said.push_back({Wish::down, sequence, *at});
    }
    if (const auto at = upRecord.empty() ? std::nullopt : writtenAt(upRecord)) {
        std::optional<std::uint64_t> sequence;
        if (const auto text = ProfileStore::readFile(upRecord))
            sequence = recordSequence(nlohmann::json::parse(*text, nullptr, false));
        said.push_back({Wish::up, sequence, *at});
    }
    // The newest of ours by number, the newest of the others by mtime; on a tie, the first listed.
    const Said* ours = nullptr;
    // Both pointers lead into said, which must not grow from here on.
    const Said* others = nullptr;
    const auto later = [](const timespec& a, const timespec& b) {
        return std::tie(a.tv_sec, a.tv_nsec) > std::tie(b.tv_sec, b.tv_nsec);
    };
    for (const auto& one : said) {
        if (one.sequence) {
            if (!ours || *one.sequence > *ours->sequence) ours = &one;
            // The losing number counts too: with a wish at 7 and a stop at 8 the counter ends at
            // 8, and next gives 9.
            sequence_[owner] = std::max(sequence_[owner], *one.sequence);
        } else if (!others || later(one.at, others->at)) {
            others = &one;
        }
    }
    if (!ours || !others) return ours ? ours->wish : others ? others->wish : Wish::none;
    // Equal mtimes go to ours. An up numbered 5 loses to an empty stop written a second after it,
    // and the answer is down.
    return later(others->at, ours->at) ? others->wish : ours->wish;
}

void PersonalWishes::record(uid_t owner, Wish wish) {
    // Passing what is held makes the check in fulfil match, so none clears whatever was wished.
    if (wish == Wish::none) return fulfil(owner, of(owner));
    const auto sequence = next(owner);
    // Written before the stop changes: should vpnd die in between, an up numbered 9 already
    // outranks the stop left at 8. A throw here leaves the map as it was, and the number spent is
    // a mere gap, since just the order counts.
    ProfileStore::writeFile(path(owner),
                            nlohmann::json{{"wish", nameOf(wish)}, {"sequence", sequence}}.dump() + "\n");
    // An older vpnd reads only its wish to stop, by its presence.
    if (wish == Wish::down)
        ProfileStore::writeFile(stopPath(owner), std::to_string(sequence) + "\n");
    else
        ::unlink(stopPath(owner).c_str());
    wishes_[owner] = wish;
}

void PersonalWishes::fulfil(uid_t owner, Wish fulfilled) {
    if (of(owner) != fulfilled) return;
    // The older vpnd's first: the wish file is what tells it is all done.
    ::unlink(stopPath(owner).c_str());
    ::unlink(path(owner).c_str());
    // sequence_ stays, so the member's next record in this run is numbered above the earlier ones.
    wishes_.erase(owner);
}

Wish PersonalWishes::of(uid_t owner) const {
    const auto it = wishes_.find(owner);
    return it == wishes_.end() ? Wish::none : it->second;
}

std::vector<uid_t> PersonalWishes::ownersOnDisk() const {
    std::vector<uid_t> owners = store_.ownersWith(kWishSuffix);
    for (const uid_t owner : store_.ownersWith(kStopSuffix))
        owners.push_back(owner);
    // A member with both files, as after a recorded down, is listed twice.
    return owners;
}

std::optional<std::uint64_t> recordSequence(const nlohmann::json& record) {
    // A bare number (a stop's text), or the field of an object.
    const auto* found = &record;
    if (record.is_object()) {
        const auto it = record.find("sequence");
        if (it == record.end()) return std::nullopt;
        found = &*it;
    }
    // A stop's text "7\n" parses to 7 and is taken; a negative number, a fraction or a discarded
    // value is not.
    if (!found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

} // namespace vorka::vpnd
