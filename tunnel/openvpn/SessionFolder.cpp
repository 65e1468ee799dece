#include "tunnel/openvpn/SessionFolder.h"

#include "platform/ipc/UnixSocket.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorka::tunnel {

namespace {

constexpr const char* kFolderPrefix = "openvpn-";

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// "openvpn-" and the six characters mkdtemp puts in.
bool isFolderName(const char* name) {
    const size_t prefix = std::strlen(kFolderPrefix);
    if (std::strncmp(name, kFolderPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// The runtime directory, opened without following links, when it is a private one of ours.
int openPrivateDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Empties and removes one session folder; `fd` is the folder, `parent` its directory. The
// folder holds only our files (profile, sockets), never directories.
void removeFolderAt(int parent, const char* name, int fd) {
    if (DIR* entries = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(entries))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ::unlinkat(fd, entry->d_name, 0);
        ::closedir(entries);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

bool isSafePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

SessionFolder::SessionFolder(const std::string& base) {
    if (!isSafePath(base)) throw std::runtime_error("unusable runtime directory \"" + base + "\"");
    // Its longest socket path ("up.sock") must fit a socket address, untruncated.
    if (!ipc::fitsSocketAddress(base + "/" + kFolderPrefix + "XXXXXX/up.sock"))
        throw std::runtime_error("runtime directory path too long");
    // Others may pass through to a session folder that admits them (see admitGroup).
    if (::mkdir(base.c_str(), 0711) != 0 && errno != EEXIST)
        throw std::runtime_error(errnoText("cannot make " + base));
    int baseFd = openPrivateDirectory(base);
    if (baseFd < 0) throw std::runtime_error(base + " is not a private directory of this user");
    // One made 0700 earlier is opened for passing through too; nothing in it is listed.
    struct stat baseInfo {};
    if (::fstat(baseFd, &baseInfo) == 0 && (baseInfo.st_mode & 0111) != 0111)
        ::fchmod(baseFd, (baseInfo.st_mode & 0755) | 0711);
    // Held while the folder is made and locked, so that a sweep never takes a new one.
    ::flock(baseFd, LOCK_EX);
    std::string name = base + "/" + kFolderPrefix + "XXXXXX";
    int fd = -1;
    if (::mkdtemp(name.data())) fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    ::close(baseFd);
    if (fd < 0) {
        errno = error;
        throw std::runtime_error(errnoText("cannot make a folder in " + base));
    }
    path_ = name;
    fd_ = fd;
}

SessionFolder::~SessionFolder() {
    if (fd_ < 0) return;
    const auto slash = path_.rfind('/');
    const int parent = ::open(path_.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        removeFolderAt(parent, path_.c_str() + slash + 1, fd_);
        ::close(parent);
    }
    ::close(fd_);
    fd_ = -1;
}

void SessionFolder::writePrivateFile(const std::string& name, const std::string& text) const {
    const std::string path = file(name);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(errnoText("cannot write the profile"));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error(errnoText("cannot write the profile"));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void SessionFolder::admitGroup(gid_t group, const std::string& name) const {
    // The entry first: the folder opens to the group only once the entry is ready for it.
    if (::fchownat(fd_, name.c_str(), ::geteuid(), group, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fchmodat(fd_, name.c_str(), 0660, 0) != 0 || ::fchown(fd_, ::geteuid(), group) != 0 ||
        ::fchmod(fd_, 0710) != 0)
        throw std::runtime_error(errnoText("cannot open " + name + " to openvpn's group"));
}

int SessionFolder::removeStale(const std::string& runtimeDirectory) {
    int base = openPrivateDirectory(runtimeDirectory);
    if (base < 0) return 0;
    ::flock(base, LOCK_EX);
    int removed = 0;
    if (DIR* entries = ::fdopendir(::dup(base))) {
        while (const dirent* entry = ::readdir(entries)) {
            if (!isFolderName(entry->d_name)) continue;
            // Our own folders only: no link followed, our owner, and no live session's lock.
            int fd = ::openat(base, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                removeFolderAt(base, entry->d_name, fd);
                ++removed;
            }
            ::close(fd);
        }
        ::closedir(entries);
    }
    ::close(base);
    return removed;
}

} // namespace vorka::tunnel
