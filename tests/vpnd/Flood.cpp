// vpnd-flood SOCKET COUNT PATIENCE_MS: opens up to COUNT connections to SOCKET and holds them, idle,
// until its standard input closes. Prints how many it opened once they are all in place, or once
// the daemon has taken none for PATIENCE_MS.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    const auto count = static_cast<std::size_t>(std::atol(argv[2]));
    const long patience = std::atol(argv[3]) / 5;
    std::vector<int> held;
    // A full backlog means the daemon takes no more for now: give it time to catch up.
    long waits = 0;
    while (held.size() < count) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            held.push_back(fd);
            waits = 0;
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EAGAIN || ++waits > patience) break;
        ::usleep(5000);
    }
    std::printf("%zu\n", held.size());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
