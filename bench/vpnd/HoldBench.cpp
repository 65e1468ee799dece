// vorka-vpnd-hold-bench [ROUNDS [ROUTES [FLAPS]]]: how long a tunnel's rule stays gone when another program
// removes it. In a network namespace of its own (root), with a TUN device and the tunnel's table
// applied and held as vpnd holds it (its packet guard too), another rtnetlink socket removes rule
// 32761 ROUNDS times (default 200) and times each until the kernel announces it made again; prints
// the median, the 99th percentile and the longest, in microseconds. Meanwhile a packet that would
// choose the tunnel would take the main table's default, by the uplink. ROUTES (default 0): the
// server pushes that many routes and as many exclusions besides its default; the apply is timed.
// FLAPS (default 0): then another veth is set down and up that many times in all, 20 changes a
// second (containers coming and going), and the CPU of vpnd's holds (the process's, less the main
// thread's) is printed: what link events cost vpnd while a tunnel is held.
#include "bench/net/LinkFlaps.h"
#include "platform/net/NetworkConfigurator.h"

#include <linux/fib_rules.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vorka;

namespace {

bool ip(const std::string& arguments) {
    return std::system(("/usr/sbin/ip " + arguments).c_str()) == 0;
}

int listen(unsigned groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

// Sends rtnetlink a request to remove the IPv4 rule of `priority`.
bool removeRule(int fd, uint32_t priority) {
    struct {
        nlmsghdr header;
        fib_rule_hdr rule;
        char attributes[64];
    } request{};
    request.header.nlmsg_type = RTM_DELRULE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.rule.family = AF_INET;
    auto* attribute = reinterpret_cast<rtattr*>(request.attributes);
    attribute->rta_type = FRA_PRIORITY;
    attribute->rta_len = RTA_LENGTH(sizeof priority);
    std::memcpy(RTA_DATA(attribute), &priority, sizeof priority);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(fib_rule_hdr)) + RTA_ALIGN(attribute->rta_len);
    return ::send(fd, &request, request.header.nlmsg_len, 0) > 0;
}

// Waits for the kernel's announcement of a new IPv4 rule of `priority`.
bool awaitRule(int fd, uint32_t priority) {
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type != RTM_NEWRULE) continue;
            int length = static_cast<int>(RTM_PAYLOAD(h));
            for (auto* a =
                     reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(h)) + sizeof(fib_rule_hdr));
                 RTA_OK(a, length); a = RTA_NEXT(a, length))
                if (a->rta_type == FRA_PRIORITY && *static_cast<uint32_t*>(RTA_DATA(a)) == priority)
                    return true;
        }
    }
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int routes = argc > 2 ? std::atoi(argv[2]) : 0;
    const int flaps = argc > 3 ? std::atoi(argv[3]) : 0;
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "needs root, for a network namespace of its own\n");
        return 2;
    }
    if (!ip("link set lo up") || !ip("tuntap add dev tun-bench mode tun") || !ip("link set tun-bench up"))
        return 1;
    net::LinuxNetworkConfigurator configurator(std::make_unique<net::ResolvConfDnsConfigurator>("/dev/null"));
    configurator.guardPackets(std::make_unique<net::NftablesPacketGuard>());
    net::TunnelNetworkSettings settings;
    settings.interfaceName = "tun-bench";
    settings.tunnelRemoteAddress = "198.51.100.7";
    net::IPv4Settings v4;
    v4.addresses = {"10.8.0.2"};
    v4.subnetMasks = {"255.255.255.0"};
    v4.includedRoutes = {net::IPv4Route::defaultRoute()};
    // A server's push of many: each its route on the device in the main table, and an exclusion.
    for (int i = 0; i < routes; ++i) {
        const std::string net = std::to_string(100 + i / 256) + "." + std::to_string(i % 256) + ".0";
        v4.includedRoutes.push_back({"10." + net, "255.255.255.0", std::nullopt});
        v4.excludedRoutes.push_back({"172." + net, "255.255.255.0", std::nullopt});
    }
    settings.ipv4 = v4;
    const auto applying = std::chrono::steady_clock::now();
    configurator.apply(settings);
    if (routes > 0)
        std::printf(
            "applied %d routes and %d exclusions in %.0f ms\n", routes, routes,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - applying).count());
    configurator.hold([](bool) {});
    const int remover = listen(0);
    const int watcher = listen(1u << (RTNLGRP_IPV4_RULE - 1));
    if (remover < 0 || watcher < 0) return 1;
    std::vector<double> gone;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!removeRule(remover, 32761) || !awaitRule(watcher, 32761)) {
            std::fprintf(stderr, "rule 32761 did not come back\n");
            return 1;
        }
        gone.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(gone.begin(), gone.end());
    if (!gone.empty())
        std::printf(
            "rule 32761 gone, %d removals: median %.0f us, 99th percentile %.0f us, longest %.0f us\n",
            rounds, gone[gone.size() / 2], gone[gone.size() * 99 / 100], gone.back());
    if (flaps > 0) {
        if (!ip("link add veth-other type veth peer name veth-other-peer") ||
            !ip("link set veth-other-peer up"))
            return 1;
        const int index = static_cast<int>(::if_nametoindex("veth-other"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the new link's own events pass
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double mainBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < flaps; ++i) {
            if (!vorka::bench::setLink(remover, index, i % 2 == 1)) return 1;
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1)); // what the last change woke
        // The two clocks read a moment apart: nothing spent can read a hair below 0.
        const double holds = std::max(0.0, (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                                               (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore));
        std::printf("%d changes of another link at 20/s: vpnd's holds %.1f ms CPU, %.1f us a change\n", flaps,
                    holds * 1e3, holds * 1e6 / flaps);
    }
    configurator.revert();
    return 0;
}
