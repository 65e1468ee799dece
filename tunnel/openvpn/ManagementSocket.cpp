/*
 * Carries the line-based talk with openvpn over a unix socket on which this side listens. A caller
 * goes from listenSocket to acceptFrom, then writes with sendCommand and reads with readLines on
 * the descriptor it got. Nothing is stored here: the caller keeps the descriptor and the text of
 * an unfinished line between calls.
 */
#include "tunnel/openvpn/ManagementSocket.h"

#include "platform/ipc/UnixSocket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vorka::tunnel::management {

int listenSocket(const std::string& path) {
    try {
        // The session folder alone guards it: the process's umask decides its mode, as for a file.
        return ipc::UnixSocket::listenOn(path, {.mode = std::nullopt,
                                                .group = std::nullopt,
                                                .backlog = 1,
                                                .blocking = ipc::UnixSocket::Blocking::no})
            .release();
    } catch (const std::system_error&) {
        return -1;
    }
}

int acceptFrom(int listenFd, pid_t pid) {
    // A connection from another pid, or one whose peer cannot be read, is passed over and the next
    // waiting one is tried.
    for (;;) {
        auto socket = ipc::acceptFrom(listenFd);
        if (!socket) return -1;
        if (const auto peer = socket.peer(); peer && peer->pid == pid) return socket.release();
    }
}

void sendCommand(int fd, const std::string& command) {
    const std::string line = command + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return;
        // send may take only part: with 12 of 20 bytes taken, the next round starts at offset 12
        // with 8 left.
        done += static_cast<size_t>(n);
    }
}

bool readLines(int& fd, std::string& buffer, const std::function<bool(const std::string&)>& handle) {
    constexpr size_t kMaxLine = 64 * 1024;
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        // Each line leaves the buffer before it is handled: a handler may read on.
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The handler may close the caller's fd, seen here as below zero; lines not yet
            // handled stay in the buffer.
            if (!handle(line) || fd < 0) return false;
        }
        // No line end is left in the buffer here, so what is measured is one unfinished line.
        if (buffer.size() > kMaxLine) buffer.clear();
    }
}

} // namespace vorka::tunnel::management
