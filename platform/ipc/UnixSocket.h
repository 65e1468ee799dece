#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <utility>

namespace vorka::ipc {

class UnixSocket;

// Whether `path` fits a socket address whole; a path cut short would name another socket.
bool fitsSocketAddress(const std::string& path);

// The next connection waiting on a listening descriptor (owned elsewhere: passed in by systemd,
// kept in a poll set), non-blocking; an empty socket when none waits or accepting failed, with
// errno telling which.
UnixSocket acceptFrom(int listenFd);

// The credentials of the process at the other end, as they were when it connected.
std::optional<ucred> peerOf(int fd);

// A local stream socket: one owned descriptor, always close-on-exec. Failures throw
// std::system_error whose code is the system's (ENAMETOOLONG for a path that does not fit a
// socket address) and whose message names the path.
class UnixSocket {
public:
    enum class Blocking { yes, no };

    struct ListenOptions {
        // The socket file's mode, which it gets before anyone may connect; none: the process's
        // umask decides, for a socket whose folder alone guards it.
        std::optional<mode_t> mode = 0600;
        // Its group, where root made it (the owner stays root); ignored for any other user.
        std::optional<gid_t> group;
        int backlog = 16;
        Blocking blocking = Blocking::no;
    };

    UnixSocket() = default;
    explicit UnixSocket(int fd) : fd_(fd) {}
    UnixSocket(UnixSocket&& other) noexcept : fd_(other.release()) {}
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    ~UnixSocket() { reset(); }

    // Two sockets connected to each other, both blocking: one end is passed to a child.
    static std::pair<UnixSocket, UnixSocket> pair();
    // A socket not yet connected, for options a caller sets before connecting.
    static UnixSocket stream(Blocking blocking = Blocking::yes);
    // A socket connected to `path`.
    static UnixSocket connectTo(const std::string& path, Blocking blocking = Blocking::yes);
    // Listens on `path`, replacing a socket file that stood there. With a mode, the file is bound
    // with no access at all, then given its group and mode: nobody connects before it has them.
    static UnixSocket listenOn(const std::string& path, const ListenOptions& options);

    void connect(const std::string& path);
    UnixSocket accept() const { return acceptFrom(fd_); }
    std::optional<ucred> peer() const { return peerOf(fd_); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

} // namespace vorka::ipc
