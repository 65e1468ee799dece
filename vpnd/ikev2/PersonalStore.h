#pragma once

#include "platform/log/Log.h"
#include "vpnd/ikev2/CharonConfiguration.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vorka::vpnd {

// The members' IKEv2 configurations on disk: one root-only 0600 file per member in vpnd's state
// folder, with the secret and the certificate, written whole under a temporary name and renamed.
class PersonalStore {
public:
    PersonalStore(std::string directory, log::CategoryLogger& log);

    // Every readable configuration; unreadable files are logged and skipped.
    std::map<uid_t, PersonalStored> loadAll() const;
    // Throws std::system_error.
    void write(const PersonalStored& stored) const;
    // Whether it is gone (or was never there); errno tells why not.
    bool erase(uid_t owner) const;

    // A file of the member's beside the configuration, named with `suffix`.
    std::string pathOf(uid_t owner, const char* suffix) const;
    // The members with a file named with `suffix` here.
    std::vector<uid_t> ownersWith(const std::string& suffix) const;
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    log::CategoryLogger& log_;
};

} // namespace vorka::vpnd
