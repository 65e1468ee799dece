// vorka-vpnd-flood-bench [SECONDS] [CONNECTIONS]: vorka-vpnd with its default 256 KiB message
// limit; line A runs (fake provider, held in its stop), line B was started and waits for A. Each
// of CONNECTIONS clients (32) pipelines 140 KB questions to B for SECONDS (8), reading whatever
// comes back. Prints vpnd's peak resident memory (VmHWM) before, right after, and its current
// resident memory (VmRSS) once the clients are gone, and how many questions were refused.
#include "platform/crypto/Base64.h"
#include "tests/vpnd/VpndTestBed.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// For "VmRSS:     5120 kB" the name and colon are skipped, atol passes over the blanks and stops
// at the unit, giving 5120. The colon in the comparison keeps a field from matching a longer name.
// The result is -1 when the process or the field is missing.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Sends one request and drops every message that is not its answer. Ids begin at 2, so a message
// without an id, read as 0, cannot match. The 10 s apply to each receive, not to the whole wait.
// The counter is a plain int: only main calls this, the flooding threads do not.
json ask(test::RawClient& raw, json request) {
    static int id = 1;
    request["id"] = ++id;
    raw.sendLine(request.dump());
    for (auto m = raw.receive(10s); m; m = raw.receive(10s))
        if (m->value("id", 0) == id) return *m;
    throw std::runtime_error("no answer to " + request.dump());
}

// The address is zeroed and at most one byte less than sun_path is copied, because copy() adds no
// terminator. The caller closes the descriptor.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect");
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 8;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 32;
    // The two 600000 ms limits are ten minutes, far beyond the default 8 s of flooding, so that
    // neither A's stop nor a waiting question runs out in the middle of the measurement.
    test::VpndTestBed bed{{{"--message-limit", "262144"},
                           {"--stop-grace-ms", "600000"},
                           {"--message-timeout-ms", "600000"},
                           {"--vici-socket", "/nonexistent/charon.vici"}}};
    test::RawClient raw(bed.socketPath());
    std::string ids[2];
    for (int i = 0; i < 2; ++i)
        ids[i] = ask(
            raw,
            {{"op", "save"},
             {"profile", test::memberTunnelProfile("line " + std::to_string(i))}})["profile"]["identifier"];
    ask(raw, {{"op", "start"}, {"identifier", ids[0]}});
    auto first = bed.nextProvider();
    if (!first) return 1;
    // Waits for the provider's start request and echoes its id with a null error, so A counts as
    // started before B is asked for.
    first->send({{"reply", first->expect("start")["id"]}, {"error", nullptr}});
    ask(raw, {{"op", "start"}, {"identifier", ids[1]}});
    // Returns once A's provider has been told to stop. The stop is deliberately left unanswered:
    // this is what keeps B waiting while the questions come in.
    first->expect("stop");

    const long before = statusKiB(bed.pid(), "VmHWM");
    // 140,000 bytes become 186,668 base64 characters, which with the JSON around them stay below
    // the 262,144 limit. Every copy may carry id 1, since the clients never match answers to
    // questions. The newline ends the message.
    const std::string line = json{{"id", 1},
                                  {"op", "sendMessage"},
                                  {"identifier", ids[1]},
                                  {"data", crypto::base64Encode(std::string(140'000, 'q'))}}
                                 .dump() +
                             "\n";
    std::atomic<long> refused = 0;
    // One deadline for all clients, fixed before the first thread starts. The 100 ms poll limit
    // lets an idle client notice it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::jthread> clients;
    for (int c = 0; c < connections; ++c)
        clients.emplace_back([&] {
            const int fd = connectTo(bed.socketPath());
            std::size_t sent = 0;
            std::string in;
            while (std::chrono::steady_clock::now() < until) {
                pollfd p{fd, POLLIN | POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                if (p.revents & POLLIN) {
                    char buffer[65536];
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0) break;
                    in.append(buffer, static_cast<size_t>(n));
                    // A read may end in the middle of an answer, so only complete lines are
                    // searched and removed; the tail stays in `in` for the next read.
                    for (auto nl = in.find('\n'); nl != std::string::npos; nl = in.find('\n')) {
                        if (in.substr(0, nl).find("too many") != std::string::npos) ++refused;
                        in.erase(0, nl + 1);
                    }
                }
                if (p.revents & POLLOUT) {
                    // A send may take only part of the line, so `sent` remembers the place and
                    // wraps to 0 at its end, where the next copy begins. With a line of 186,800
                    // bytes, 180,000 sent and 6,800 taken now, it becomes 0. MSG_NOSIGNAL turns a
                    // closed connection into an error instead of a SIGPIPE that would end the
                    // bench.
                    const ssize_t n =
                        ::send(fd, line.data() + sent, line.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (n < 0 && errno != EAGAIN) break;
                    if (n > 0) sent = (sent + static_cast<size_t>(n)) % line.size();
                }
            }
            ::close(fd);
        });
    // Destroying the jthreads joins them, so every client has closed its socket before the peak is
    // read.
    clients.clear();
    // VmHWM is a peak and does not fall when memory is given back, hence the separate VmRSS after
    // the 2 s pause.
    const long during = statusKiB(bed.pid(), "VmHWM");
    std::this_thread::sleep_for(2s);
    std::printf("vpnd VmHWM before %ld KiB, after %d s of %d clients %ld KiB; VmRSS 2 s later %ld KiB; "
                "%ld questions refused\n",
                before, seconds, connections, during, statusKiB(bed.pid(), "VmRSS"), refused.load());
    first->exit();
    return 0;
}
