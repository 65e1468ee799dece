#include "vpnd/ikev2/PersonalWish.h"

#include "platform/text/JsonReader.h"
#include "vpnd/ProfileStore.h"

#include <nlohmann/json.hpp>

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

Wish PersonalWishes::read(uid_t owner, const std::string& upRecord) const {
    // Each record that is there, by when it was written; on a tie, the first listed wins.
    struct Said {
        Wish wish;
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
            const auto wish = text::readJsonOrThrow(*text).at("wish").get<std::string>();
            if (wish != "up" && wish != "down") throw std::runtime_error("no such wish: " + wish);
            if (const auto at = writtenAt(path(owner)))
                said.push_back({wish == "up" ? Wish::up : Wish::down, *at});
        } catch (const std::exception& e) {
            log_.error("unreadable " + path(owner) + " (" + e.what() + "): going by the other records");
        }
    } else if (errno != ENOENT) {
        log_.error("ignored " + path(owner) + ": not a record of ours");
    }
    // What an older vpnd left, or left since.
    if (const auto at = writtenAt(stopPath(owner))) said.push_back({Wish::down, *at});
    if (const auto at = upRecord.empty() ? std::nullopt : writtenAt(upRecord))
        said.push_back({Wish::up, *at});
    const Said* newest = nullptr;
    for (const auto& one : said)
        if (!newest ||
            std::tie(one.at.tv_sec, one.at.tv_nsec) > std::tie(newest->at.tv_sec, newest->at.tv_nsec))
            newest = &one;
    return newest ? newest->wish : Wish::none;
}

void PersonalWishes::record(uid_t owner, Wish wish) {
    if (wish == Wish::none) return fulfil(owner, of(owner));
    ProfileStore::writeFile(path(owner), nlohmann::json{{"wish", nameOf(wish)}}.dump() + "\n");
    // An older vpnd reads only its wish to stop.
    if (wish == Wish::down)
        ProfileStore::writeFile(stopPath(owner), "");
    else
        ::unlink(stopPath(owner).c_str());
    wishes_[owner] = wish;
}

void PersonalWishes::fulfil(uid_t owner, Wish fulfilled) {
    if (of(owner) != fulfilled) return;
    // The older vpnd's first: the wish file is what tells it is all done.
    ::unlink(stopPath(owner).c_str());
    ::unlink(path(owner).c_str());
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
    return owners;
}

} // namespace vorka::vpnd
