#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vorka::vpnd {

// Held by a worker while it loads a user's credentials into charon, or judges and clears what
// charon holds: one user's clean-up never takes another's fresh credentials for leftovers.
//
// It also knows which server certificates charon may hold of vpnd's handing. charon keeps a
// certificate handed inline with a connection among its VICI credentials after the connection
// goes, and those are cleared only all at once, which vpnd does only when each certificate charon
// lists is one of these: a member's certificate vpnd forgot while charon still held it would stay
// there for good, trusted for every later connection, another member's included. Only what charon
// may still hold is kept, never what was ever handed: a certificate goes in before its connection
// is loaded, and what charon lists replaces the set, both under the lock, so no load falls between
// a listing and the set it leaves.
class CharonCredentials {
public:
    // BasicLockable: the lock every other member is used under.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // Before a connection carrying `der` goes into charon, or for one an earlier vpnd may have
    // handed over.
    void handing(const std::string& der) { pinned_.insert(der); }
    // charon listed `held` as all the certificates it has: ours among them stay, the rest of ours
    // went with them. True when every one is ours.
    bool listed(const std::vector<std::string>& held);
    // charon cleared its VICI credentials: none of ours is there.
    void cleared() { pinned_.clear(); }
    std::size_t pinned() const { return pinned_.size(); }
    bool pinned(const std::string& der) const { return pinned_.count(der) > 0; }

private:
    std::mutex mutex_;
    std::set<std::string> pinned_;
};

} // namespace vorka::vpnd
