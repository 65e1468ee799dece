// Stands in for vorka-provider: connects to the control socket named by
// VORKA_FAKE_PROVIDER_CONTROL, says hello with its pid, then passes every line from vpnd to the
// test and every line from the test to vpnd. {"fake":"exit","code":N} ends it with status N.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Loops because send may take only part of the data. A closed peer gives false instead of SIGPIPE.
bool writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

int main() {
    const char* path = std::getenv("VORKA_FAKE_PROVIDER_CONTROL");
    if (!path) return 1;
    // Must already be open as a socket when the program starts: nothing here creates it, and it is
    // used with recv and send.
    const int vpnd = 3;
    const int control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (::connect(control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    if (!writeAll(control, nlohmann::json{{"fake", "hello"}, {"pid", ::getpid()}}.dump() + "\n")) return 1;
    std::string fromVpnd, fromTest;
    for (;;) {
        pollfd fds[2] = {{vpnd, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) return 1;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // Either side closing ends the program with status 0, which passes the end on to the
            // other side.
            if (n <= 0) return 0;
            std::string& in = i == 0 ? fromVpnd : fromTest;
            in.append(buffer, static_cast<size_t>(n));
            size_t newline;
            // Only whole lines are passed on: of "a\nb" the "a\n" goes out and "b" waits for its
            // newline.
            while ((newline = in.find('\n')) != std::string::npos) {
                const std::string line = in.substr(0, newline + 1);
                in.erase(0, newline + 1);
                if (i == 0) {
                    if (!writeAll(control, line)) return 0;
                    continue;
                }
                // Parses without throwing. A line that is not JSON yields no object and so goes to
                // vpnd unchanged, which lets a test send malformed input.
                const auto message = nlohmann::json::parse(line, nullptr, false);
                if (message.is_object() && message.contains("fake")) {
                    if (message["fake"] == "exit") ::_exit(message.value("code", 0));
                    // Other "fake" messages are swallowed, so they do not reach vpnd.
                    continue;
                }
                if (!writeAll(vpnd, line)) return 0;
            }
        }
    }
}
