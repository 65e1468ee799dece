#include "platform/net/RoutingHold.h"

#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::net {

namespace {

unsigned groupBit(unsigned group) {
    return 1u << (group - 1);
}

// What someone else's removal looks like: a rule, a route outside the kernel's local table (its
// own addresses), an address gone, or any change of a link (one set down loses its IPv4 routes
// without an event of their own).
bool removal(const nlmsghdr* message) {
    switch (message->nlmsg_type) {
    case RTM_DELRULE:
    case RTM_DELADDR:
    case RTM_NEWLINK:
    case RTM_DELLINK:
        return true;
    case RTM_DELROUTE:
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return true;
        return static_cast<const rtmsg*>(NLMSG_DATA(message))->rtm_table != RT_TABLE_LOCAL;
    default:
        return false;
    }
}

} // namespace

RoutingHold::RoutingHold(Callbacks callbacks, Clock& clock)
    : callbacks_(std::move(callbacks)), clock_(clock) {
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groupBit(RTNLGRP_IPV4_RULE) | groupBit(RTNLGRP_IPV6_RULE) |
                        groupBit(RTNLGRP_IPV4_ROUTE) | groupBit(RTNLGRP_IPV6_ROUTE) |
                        groupBit(RTNLGRP_IPV4_IFADDR) | groupBit(RTNLGRP_IPV6_IFADDR) |
                        groupBit(RTNLGRP_LINK);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        if (socket_ >= 0) ::close(socket_);
        throw std::runtime_error("cannot watch the routing rules and tables: " + why);
    }
    // A burst (a reconfigure, a large push) is a change of its own; room for it spares a full look.
    const int room = 1 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        ::close(socket_);
        throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
    }
    windowStart_ = clock_.now();
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

RoutingHold::~RoutingHold() {
    thread_.request_stop();
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
    ::close(wake_);
}

void RoutingHold::run(std::stop_token stop) {
    alignas(nlmsghdr) char buffer[65536];
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (stop.stop_requested()) return;
        bool due = false;
        // All that is queued first: one pass puts back what a burst took.
        for (;;) {
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOBUFS) {
                due = true; // events lost: anything may be gone
                continue;
            }
            if (n <= 0) break;
            int left = static_cast<int>(n);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer); mnl_nlmsg_ok(h, left);
                 h = mnl_nlmsg_next(h, &left))
                // While something is missing, any change (the device back, say) is worth a try.
                due = due || removal(h) || !whole_;
        }
        if (due) pass();
    }
}

void RoutingHold::pass() {
    Repair repair;
    try {
        repair = callbacks_.repair();
    } catch (const std::exception& error) {
        repair.failed.push_back(std::string("cannot read or change the routing: ") + error.what());
    }
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& item : items)
            out += (out.empty() ? "" : "; ") + item;
        return out;
    };
    if (!repair.putBack.empty()) tell("put back what another program removed: " + join(repair.putBack));
    // The same refusal again (each event while the device is gone) is no news.
    const std::string failed = join(repair.failed);
    if (!failed.empty() && failed != lastFailed_) tell("cannot put back what the tunnel needs: " + failed);
    lastFailed_ = failed;
    const bool whole = repair.failed.empty();
    if (whole == whole_) return;
    whole_ = whole;
    if (whole) tell("the tunnel's routing is whole again");
    if (callbacks_.whole) callbacks_.whole(whole);
}

void RoutingHold::tell(const std::string& text) {
    if (!callbacks_.report) return;
    const auto now = clock_.now();
    if (now - windowStart_ >= std::chrono::minutes(1)) {
        if (untold_ > 0)
            callbacks_.report(std::to_string(untold_) + " more lines about the tunnel's routing left out");
        windowStart_ = now;
        toldInWindow_ = 0;
        untold_ = 0;
    }
    if (toldInWindow_ >= kReportsPerMinute) {
        ++untold_;
        return;
    }
    ++toldInWindow_;
    callbacks_.report(text);
}

} // namespace vorka::net
