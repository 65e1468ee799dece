#pragma once

#include <string>

namespace vorka::tunnel::management {

// Connects to openvpn's management socket at `path`; the connected descriptor, non-blocking, or -1
// while nothing listens there.
int connectSocket(const std::string& path);

// Sends one command line, waiting while the socket is full; a socket that has gone takes nothing
// (openvpn's end is noticed through its process).
void sendCommand(int fd, const std::string& command);

} // namespace vorka::tunnel::management
