// vorka-bench-tracker [EVENTS] [PER_SECOND] [uplink|other]: the reachability tracker's CPU under
// a steady stream of link events. In a network namespace of its own (root), with an uplink
// (a veth, its address and the default route through it) and another veth, the main thread sets
// one link down and up again, EVENTS changes in all (default 400) at PER_SECOND (default 20):
// `other` (the default) flaps the other veth, as containers coming and going do; `uplink` flaps
// the uplink and puts its default route back after each return, as a DHCP client does. Prints the
// tracker's thread's CPU time (the process's, less the main thread's) in all and per event.
#include "bench/net/LinkFlaps.h"
#include "platform/net/RtnetlinkReachabilityTracker.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

bool ip(const std::string& arguments) {
    return std::system(("/usr/sbin/ip " + arguments).c_str()) == 0;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 400;
    const int perSecond = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool uplink = argc > 3 && std::string(argv[3]) == "uplink";
    if (events <= 0 || perSecond <= 0) {
        std::fprintf(stderr, "usage: %s [EVENTS] [PER_SECOND] [uplink|other]\n", argv[0]);
        return 2;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare (needs root)");
        return 1;
    }
    if (!ip("link set lo up") || !ip("link add eth-test type veth peer name eth-peer") ||
        !ip("link set eth-peer up") || !ip("addr add 192.0.2.10/24 dev eth-test") ||
        !ip("link set eth-test up") || !ip("route add default via 192.0.2.1") ||
        !ip("link add veth-other type veth peer name veth-other-peer") || !ip("link set veth-other-peer up"))
        return 1;
    const int index = static_cast<int>(::if_nametoindex(uplink ? "eth-test" : "veth-other"));
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0 || index == 0) return 1;
    std::this_thread::sleep_for(500ms); // the carriers settle before the tracker starts

    std::atomic<int> reports{0};
    const double mainBefore = threadSeconds();
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    {
        vorka::net::RtnetlinkReachabilityTracker tracker({{"tun", "lo"}, 1500ms});
        tracker.startTracking([&](int) { ++reports; });
        const auto gap = std::chrono::nanoseconds(1s) / perSecond;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) {
            const bool up = i % 2 == 1;
            if (!vorka::bench::setLink(fd, index, up)) return 1;
            if (uplink && up) ip("route replace default via 192.0.2.1");
            next += gap;
            std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(2s); // the last calm passes
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double process = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                           seconds(before.ru_stime);
    const double tracker = process - (threadSeconds() - mainBefore);
    std::printf("%d %s events at %d/s: tracker %.1f ms CPU, %.1f us an event, %d reports\n", events,
                uplink ? "uplink" : "other-link", perSecond, tracker * 1e3, tracker * 1e6 / events,
                reports.load());
    ::close(fd);
    return 0;
}
