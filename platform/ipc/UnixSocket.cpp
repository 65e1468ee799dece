/*
 * Wraps local stream sockets in an object that owns one descriptor and closes it when it goes. A
 * path is checked and turned into an address before a socket is made or touched, so a bad path
 * leaves nothing to undo. Later failures throw while the new socket is still a local variable,
 * whose destructor then closes it. Accepting and reading the peer's credentials report failure
 * through their result instead of throwing.
 */
#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vorka::ipc {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

sockaddr_un addressOf(const std::string& path) {
    if (!fitsSocketAddress(path)) fail(ENAMETOOLONG, "not a socket path that fits: \"" + path + "\"");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the path is strictly shorter than the field, so a terminating
    // zero is left after the copy.
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

int typeOf(UnixSocket::Blocking blocking) {
    return SOCK_STREAM | SOCK_CLOEXEC | (blocking == UnixSocket::Blocking::no ? SOCK_NONBLOCK : 0);
}

} // namespace

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
    // Without this check a socket moved onto itself would close its own descriptor.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UnixSocket::release() {
    return std::exchange(fd_, -1);
}

void UnixSocket::reset() {
    // The field is set to -1 before the close, so a second reset or the destructor finds nothing
    // to close.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::pair<UnixSocket, UnixSocket> UnixSocket::pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail(errno, "socketpair");
    return {UnixSocket(fds[0]), UnixSocket(fds[1])};
}

UnixSocket UnixSocket::stream(Blocking blocking) {
    UnixSocket socket(::socket(AF_UNIX, typeOf(blocking), 0));
    if (!socket) fail(errno, "cannot make a local socket");
    return socket;
}

UnixSocket UnixSocket::connectTo(const std::string& path, Blocking blocking) {
    const auto address = addressOf(path);
    auto socket = stream(blocking);
    while (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        if (errno != EINTR) fail(errno, "cannot connect to " + path);
    return socket;
}

void UnixSocket::connect(const std::string& path) {
    const auto address = addressOf(path);
    while (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        if (errno != EINTR) fail(errno, "cannot connect to " + path);
}

UnixSocket UnixSocket::listenOn(const std::string& path, const ListenOptions& options) {
    const auto address = addressOf(path);
    auto socket = stream(options.blocking);
    // Only a socket file is replaced: anything else at the path is a mistake to report.
    struct stat st {};
    // lstat does not follow links: a symbolic link to a socket is left in place, and the bind then
    // fails.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    // The umask belongs to the whole process, so it is changed for the bind alone and put back
    // even when the bind fails.
    const mode_t old = options.mode ? ::umask(0777) : 0;
    const int bound = ::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    if (options.mode) ::umask(old);
    if (bound != 0) fail(error, "cannot bind " + path);
    // The group comes before the mode: with 0660 set first, the file would be open for a moment to
    // the group it was created with.
    if (options.group && ::geteuid() == 0 && ::chown(path.c_str(), 0, *options.group) != 0)
        fail(errno, "cannot give " + path + " its group");
    if (options.mode && ::chmod(path.c_str(), *options.mode) != 0)
        fail(errno, "cannot set the mode of " + path);
    if (::listen(socket.fd_, options.backlog) != 0) fail(errno, "cannot listen on " + path);
    return socket;
}

bool fitsSocketAddress(const std::string& path) {
    // Strictly shorter, to leave room for the terminating zero: with a field of 108 bytes, 107 is
    // the longest path. A zero inside the path would end the name early.
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path) &&
           path.find('\0') == std::string::npos;
}

UnixSocket acceptFrom(int listenFd) {
    return UnixSocket(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

std::optional<ucred> peerOf(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials;
}

} // namespace vorka::ipc
