/*
 * Takes over the sockets systemd passed at start and files them by bound path, so that a listener
 * can be looked up by its configured path.
 */
#include "vpnd/PassedSockets.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace vorka::vpnd {

ListeningSockets takePassedSockets() {
    ListeningSockets sockets;
    // The argument 1 removes the variables announcing the sockets, so a child process does not
    // take them for its own. A negative result means an error and leaves the loop empty.
    const int count = sd_listen_fds(1);
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + std::max(count, 0); ++fd) {
        ipc::UnixSocket socket(fd);
        sockaddr_un address{};
        socklen_t size = sizeof address;
        const bool listening = sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0 &&
                               ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
                               size > offsetof(sockaddr_un, sun_path) && address.sun_path[0] != '\0';
        if (!listening) {
            sockets.emplace("descriptor " + std::to_string(fd) + ", no listening socket bound to a path",
                            ipc::UnixSocket());
            continue;
        }
        // The reported size may or may not count a closing NUL, so the length is bounded by both.
        const auto length = strnlen(address.sun_path, size - offsetof(sockaddr_un, sun_path));
        sockets.emplace(std::string(address.sun_path, length), std::move(socket));
    }
    return sockets;
}

} // namespace vorka::vpnd
