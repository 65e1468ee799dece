/*
 * Turns a uid into a file name and back: writing and erasing build the name from the uid, while
 * the two folder scans recover uids from the names or contents they find. A file holds one JSON
 * object, with the secret and certificate as base64 text or null. Loading accepts a file only if
 * the owner inside it leads back to the same name, so a copy under another uid is skipped. Nothing
 * is cached between calls; the folder is the only record.
 */
#include "vpnd/ikev2/PersonalStore.h"

#include "platform/crypto/Base64.h"
#include "platform/text/JsonReader.h"
#include "vpnd/ProfileStore.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <dirent.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vorka::vpnd {

using nlohmann::json;

namespace {

constexpr const char* kPrefix = "personal-";
constexpr const char* kSuffix = ".ikev2";

} // namespace

PersonalStore::PersonalStore(std::string directory, log::CategoryLogger& log)
    : directory_(std::move(directory)), log_(log) {}

std::string PersonalStore::pathOf(uid_t owner, const char* suffix) const {
    return directory_ + "/" + kPrefix + std::to_string(owner) + suffix;
}

void PersonalStore::write(const PersonalStored& stored) const {
    // JSON strings must be UTF-8 and dump() throws on other bytes, so raw bytes go in as base64.
    // An absent value becomes null, which loadAll keeps apart from an empty string.
    const auto b64 = [](const std::optional<std::string>& bytes) {
        return bytes ? json(crypto::base64Encode(*bytes)) : json(nullptr);
    };
    ProfileStore::writeFile(pathOf(stored.owner, kSuffix), json{{"owner", stored.owner},
                                                                {"configuration", stored.configuration},
                                                                {"secret", b64(stored.secret)},
                                                                {"certificate", b64(stored.certificate)}}
                                                                   .dump() +
                                                               "\n");
}

std::vector<uid_t> PersonalStore::ownersWith(const std::string& suffix) const {
    std::vector<uid_t> owners;
    DIR* dir = ::opendir(directory_.c_str());
    // A folder that cannot be opened looks the same as one without matches here; loadAll throws
    // instead.
    if (!dir) return owners;
    const std::string prefix = kPrefix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // At least one character must stand between prefix and suffix, which also keeps the length
        // passed to substr from wrapping below zero.
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Ten digits hold the largest 32-bit uid, 4294967295, and can never overflow stoull.
        if (number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto value = std::stoull(number);
        // Ten digits can still be too many: 4294967296 would be cut to uid 0 by the cast.
        if (value > static_cast<unsigned long long>(static_cast<uid_t>(-1))) continue;
        owners.push_back(static_cast<uid_t>(value));
    }
    ::closedir(dir);
    return owners;
}

bool PersonalStore::erase(uid_t owner) const {
    return ::unlink(pathOf(owner, kSuffix).c_str()) == 0 || errno == ENOENT;
}

std::map<uid_t, PersonalStored> PersonalStore::loadAll() const {
    std::map<uid_t, PersonalStored> out;
    DIR* dir = ::opendir(directory_.c_str());
    if (!dir) throw std::system_error(errno, std::generic_category(), "opendir " + directory_);
    const std::string prefix = kPrefix, suffix = kSuffix;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const auto text = ProfileStore::readFile(directory_ + "/" + name);
        if (!text) continue;
        try {
            const json j = text::readJsonOrThrow(*text);
            PersonalStored stored;
            stored.owner = j.at("owner").get<uid_t>();
            // The number must match as text too: owner 1000 in "personal-01000.ikev2" is refused.
            if (name != kPrefix + std::to_string(stored.owner) + kSuffix)
                throw std::runtime_error("owner does not match its file");
            stored.configuration = j.at("configuration").get<netext::PersonalConfiguration>();
            // Both keys must be present, even if null: at() throws on a missing one and the whole
            // file is skipped.
            for (auto [key, field] :
                 {std::pair{"secret", &stored.secret}, {"certificate", &stored.certificate}})
                if (!j.at(key).is_null()) {
                    *field = crypto::base64Decode(j.at(key).get<std::string>());
                    if (!*field) throw std::runtime_error(std::string(key) + " is not base64");
                }
            // Reached only once every field has been read, so a half-read configuration never gets
            // into the map.
            out[stored.owner] = std::move(stored);
        } catch (const std::exception& e) {
            log_.error("skipped unreadable " + name + ": " + e.what());
        }
    }
    ::closedir(dir);
    return out;
}

} // namespace vorka::vpnd
