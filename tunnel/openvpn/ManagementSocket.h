#pragma once

#include <functional>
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

// Reads what `fd` (non-blocking) holds and hands each whole line, without its line end, to
// `handle`, which returns false to stop. `buffer` keeps a part line for the next read; a line
// longer than 64 KiB is dropped. Closes `fd` at its end (-1). False once it ended or was stopped.
bool readLines(int& fd, std::string& buffer, const std::function<bool(const std::string&)>& handle);

} // namespace vorka::tunnel::management
