#pragma once

#include "platform/log/Log.h"
#include "platform/netext/TunnelProfile.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vorka::vpnd {

struct StoredProfile {
    uid_t owner = 0;
    long long created = 0; // orders a user's profiles as they were first saved
    netext::TunnelProfile profile;
};

// Tunnel profiles on disk: one 0600 file per profile in a root-only directory, each written to
// a temporary name and renamed, so a crash leaves the old file or the new one, never half of one.
class ProfileStore {
public:
    // Creates the directory (0700) when missing; throws std::system_error when it is unusable.
    ProfileStore(std::string directory, log::Logger& logger);

    // Every readable profile; unreadable files are logged and skipped, never deleted.
    std::map<std::string, StoredProfile> loadAll();
    // Throws std::system_error.
    void write(const StoredProfile& stored);
    void erase(const std::string& identifier);

    const std::string& directory() const { return directory_; }

    // A 0600 file written whole under a temporary name and renamed; throws std::system_error.
    static void writeFile(const std::string& path, const std::string& text);
    // The one reader of vpnd's own records: a regular file of root's (never a link, a FIFO or a
    // device), at most `limit` bytes; none when it is not one or cannot be read (errno tells why:
    // ENOENT when there is none).
    static constexpr std::size_t kMaxFile = 1024 * 1024;
    static std::optional<std::string> readFile(const std::string& path, std::size_t limit = kMaxFile);

    // A profile's file as written; throws std::exception (nlohmann's, std::invalid_argument) for
    // anything else.
    static StoredProfile parse(std::string_view text);

    static std::string newIdentifier();
    static bool validIdentifier(const std::string& identifier);

private:
    std::string pathOf(const std::string& identifier) const;

    std::string directory_;
    log::Logger& logger_;
    log::CategoryLogger storeLog_{logger_, "vpnd.store"};
};

} // namespace vorka::vpnd
