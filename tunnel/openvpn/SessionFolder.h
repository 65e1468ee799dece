#pragma once

#include <string>
#include <sys/types.h>

namespace vorka::tunnel {

// One session's 0700 folder "openvpn-XXXXXX" in a runtime directory that belongs to this user and
// that no one else may write: the profile, the management socket and the up socket live in it. The
// folder is locked while it exists, so that a sweep for stale folders leaves it alone, and goes with
// everything in it when the object goes.
class SessionFolder {
public:
    // Makes the runtime directory (0711) when missing; throws std::runtime_error when it is not
    // a private directory of this user or no folder can be made in it.
    explicit SessionFolder(const std::string& runtimeDirectory);
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` to a new 0600 file of the folder (one left there is replaced); throws
    // std::runtime_error.
    void writePrivateFile(const std::string& name, const std::string& text) const;
    // Lets `group` reach the folder's entry `name` (a socket) and nothing else of it: the folder
    // becomes 0710 in that group, the entry 0660. Throws std::runtime_error.
    void admitGroup(gid_t group, const std::string& name) const;

    // Removes the folders in `runtimeDirectory` that no live session holds (left by a process
    // that was killed); returns how many. Leaves alone what is not ours: other names, links,
    // other owners, and the whole directory when it is not private to this user.
    static int removeStale(const std::string& runtimeDirectory);

private:
    std::string path_;
    int fd_ = -1; // the folder, locked
};

// An absolute path of letters, digits and "/._-+" only: safe to hand to openvpn, which splits its
// --up command at spaces.
bool isSafePath(const std::string& path);

} // namespace vorka::tunnel
