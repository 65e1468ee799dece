/*
 * Opens and creates per-user folders without following links. Paths are walked one component at a
 * time from "/", each opened relative to the descriptor of the one before, and ownership and mode
 * are read from the open descriptor, so what was checked is what is used. openFolder is the
 * checking side and changes nothing; prepareFolder creates and repairs. Both split off the last
 * name and send what leads to it through openRootOwned. Failures are thrown as std::system_error,
 * and Directory closes the descriptors on the way out.
 */
#include "platform/handoff/HandoffFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vorka::handoff {

namespace {

// O_NOFOLLOW guards only the last component of a path, so these flags are used with single names,
// opened relative to a checked directory.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The folders on the way are only passed through and inspected: a member may search root's 0711
// parent but not read it.
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

[[noreturn]] void refuse(const std::string& what) {
    fail(EPERM, what);
}

struct Split {
    std::string parent;
    std::string name;
};

// The last component and what leads to it; both must be plain names.
Split split(const std::string& path) {
    if (path.empty() || path.front() != '/') fail(EINVAL, path + " is not an absolute path");
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    // "/a/b/" splits into "/a" and "b", "/a" into "/" and "a"; "/" leaves an empty name and is
    // refused below.
    Split s{slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
    if (s.name.empty() || s.name == "." || s.name == "..") fail(EINVAL, path + " names no folder");
    return s;
}

struct stat inspect(int fd, const std::string& what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(errno, "cannot inspect " + what);
    return st;
}

// Opens one component without following a link; a link or a non-directory is refused.
Directory openDirectoryAt(int at, const std::string& name, const std::string& shown,
                          int flags = kDirectoryFlags) {
    const int fd = ::openat(at, name.c_str(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW and O_DIRECTORY these two errors mean that a link or a non-directory
        // stands at the name; they become EPERM, apart from ordinary failures to open.
        if (errno == ELOOP || errno == ENOTDIR) refuse(shown + " is not a real directory");
        fail(errno, "cannot open " + shown);
    }
    return Directory(fd);
}

void checkRootOwned(const struct stat& st, const std::string& shown, bool last) {
    if (st.st_uid != 0) refuse(shown + " belongs to user " + std::to_string(st.st_uid));
    // A sticky folder keeps others from renaming what root put there, but anyone may add a name
    // to it: it can lead the way, never hold the hand-off folders themselves.
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    // Mode 1777 passes on the way but not as the last folder; 0775, without the sticky bit, is
    // refused in either place.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (last || !sticky))
        refuse(shown + " may be written by other users");
}

std::string staleName(uid_t uid) {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    std::string name = ".stale-" + std::to_string(uid) + "-";
    for (int i = 0; i < 10; ++i)
        name += digits[random() % 36];
    return name;
}

} // namespace

std::string folderPath(const std::string& parent, uid_t uid) {
    std::string path = parent;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.back() != '/') path += '/';
    return path + std::to_string(uid);
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // -1 means no descriptor, so the destructor of the moved-from object closes nothing.
        other.fd_ = -1;
    }
    return *this;
}

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

Directory openRootOwned(const std::string& path) {
    if (path.empty() || path.front() != '/') fail(EINVAL, path + " is not an absolute path");
    std::vector<std::string> names;
    // end is the next slash or the end of the path, and start moves past it. "/a//b/" yields "a",
    // "", "b" and ""; the empty ones are dropped, which leaves a and b.
    for (std::size_t start = 1; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (name == "..") fail(EINVAL, path + " climbs up with ..");
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    const int rootFd = ::open("/", kWayFlags);
    if (rootFd < 0) fail(errno, "cannot open /");
    Directory current(rootFd);
    // For the path "/" there are no names, so the root itself is held to the stricter rule for the
    // last folder.
    checkRootOwned(inspect(current.fd(), "/"), "/", names.empty());
    std::string shown;
    for (std::size_t i = 0; i < names.size(); ++i) {
        shown += "/" + names[i];
        Directory next = openDirectoryAt(current.fd(), names[i], shown, kWayFlags);
        checkRootOwned(inspect(next.fd(), shown), shown, i + 1 == names.size());
        current = std::move(next);
    }
    return current;
}

Directory openFolder(const std::string& path, uid_t owner) {
    const Split s = split(path);
    const Directory parent = openRootOwned(s.parent);
    const int fd = ::openat(parent.fd(), s.name.c_str(), kDirectoryFlags);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) refuse(path + " is not a real directory");
        if (errno == ENOENT) fail(ENOENT, path + " does not exist (vorka-vpnd makes it)");
        fail(errno, "cannot open " + path);
    }
    Directory folder(fd);
    const struct stat st = inspect(folder.fd(), path);
    if (st.st_uid != owner) refuse(path + " belongs to user " + std::to_string(st.st_uid));
    if (st.st_mode & (S_IRWXG | S_IRWXO)) refuse(path + " is open to other users");
    return folder;
}

std::string prepareFolder(const std::string& parentPath, uid_t uid,
                          const std::function<void(const std::string&)>& note) {
    const auto tell = [&](const std::string& line) {
        // Calling an empty std::function would throw, and the default note is empty.
        if (note) note(line);
    };
    const Split p = split(parentPath);
    const Directory above = openRootOwned(p.parent);
    // Creates first and accepts EEXIST, which leaves no gap between a test and the creation. What
    // already stood there is judged by the checks that follow.
    if (::mkdirat(above.fd(), p.name.c_str(), kParentMode) == 0)
        tell("made " + parentPath);
    else if (errno != EEXIST)
        fail(errno, "cannot make " + parentPath);
    // Opened with the directory flags, since fchmod does not work on an O_PATH descriptor.
    const Directory parent = openDirectoryAt(above.fd(), p.name, parentPath);
    const struct stat pst = inspect(parent.fd(), parentPath);
    if (pst.st_uid != 0) refuse(parentPath + " belongs to user " + std::to_string(pst.st_uid));
    // The mode given to mkdirat is cut by the umask: under 0077 a new parent has 0700, and this
    // step brings it to 0711. The mask 07777 also catches stray setuid, setgid and sticky bits.
    if ((pst.st_mode & 07777) != kParentMode) {
        if (::fchmod(parent.fd(), kParentMode) != 0) fail(errno, "cannot set the mode of " + parentPath);
        tell("set the mode of " + parentPath);
    }

    const std::string name = std::to_string(uid);
    const std::string path = folderPath(parentPath, uid);
    // Only root writes the parent, so each repair below holds; three rounds end any of them.
    for (int round = 0; round < 3; ++round) {
        // Each round looks at the name afresh. A link, for example, is removed in the first round;
        // the second finds ENOENT and makes the folder.
        const int fd = ::openat(parent.fd(), name.c_str(), kDirectoryFlags);
        if (fd >= 0) {
            Directory folder(fd);
            const struct stat st = inspect(folder.fd(), path);
            if (st.st_uid == uid) {
                if ((st.st_mode & 07777) != kFolderMode) {
                    if (::fchmod(folder.fd(), kFolderMode) != 0)
                        fail(errno, "cannot set the mode of " + path);
                    tell("set the mode of " + path);
                }
                return path;
            }
            // Someone else's directory: never looked into, only moved out of the way.
            const std::string aside = staleName(uid);
            if (::renameat(parent.fd(), name.c_str(), parent.fd(), aside.c_str()) != 0)
                fail(errno, "cannot move " + path + " aside");
            tell("moved " + path + " of user " + std::to_string(st.st_uid) + " aside to " + aside);
            continue;
        }
        if (errno == ELOOP || errno == ENOTDIR) {
            // A link or a file: removing the name touches nothing it points to.
            if (::unlinkat(parent.fd(), name.c_str(), 0) != 0) fail(errno, "cannot remove " + path);
            tell("removed " + path + ", which was not a directory");
            continue;
        }
        if (errno != ENOENT) fail(errno, "cannot open " + path);
        if (::mkdirat(parent.fd(), name.c_str(), kFolderMode) != 0) fail(errno, "cannot make " + path);
        Directory folder = openDirectoryAt(parent.fd(), name, path);
        // The new folder belongs to the calling process until it is handed over through its
        // descriptor; -1 leaves the group alone, and fchmod restores what the umask may have
        // taken.
        if (::fchown(folder.fd(), uid, static_cast<gid_t>(-1)) != 0 ||
            ::fchmod(folder.fd(), kFolderMode) != 0)
            fail(errno, "cannot hand " + path + " to user " + name);
        tell("made " + path);
        return path;
    }
    // Reached when all three rounds ended in a repair without a usable folder; refuse throws, so
    // no path is returned.
    refuse(path + " keeps changing");
}

} // namespace vorka::handoff
