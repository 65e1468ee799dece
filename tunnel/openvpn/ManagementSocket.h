#pragma once

#include <string>
#include <sys/types.h>

namespace vorka::tunnel::management {

// Listens at `path` for openvpn's --management-client connection; -1 on failure.
int listenSocket(const std::string& path);
// Takes openvpn's connection when process `pid` made it; -1 when none (yet).
int acceptFrom(int listenFd, pid_t pid);

// Sends one command line, waiting while the socket is full; a socket that has gone takes nothing
// (openvpn's end is noticed through its process).
void sendCommand(int fd, const std::string& command);

} // namespace vorka::tunnel::management
