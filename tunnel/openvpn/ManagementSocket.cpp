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
        done += static_cast<size_t>(n);
    }
}

} // namespace vorka::tunnel::management
