// vpnd-flood SOCKET COUNT: opens up to COUNT connections to SOCKET and holds them, idle, until its
// standard input closes. Prints how many it opened once they are all in place.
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
    if (argc != 3) return 2;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    const auto count = static_cast<std::size_t>(std::atol(argv[2]));
    std::vector<int> held;
    // A full backlog means the daemon takes no more for now: give it a second to catch up.
    int waits = 0;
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
        if (error != EAGAIN || ++waits > 200) break;
        ::usleep(5000);
    }
    std::printf("%zu\n", held.size());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
