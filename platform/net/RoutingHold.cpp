#include "platform/net/RoutingHold.h"

#include "platform/net/RtnetlinkMessages.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::net {

namespace {

// Our own mark (RoutingTable.cpp): what we made ourselves is no news.
constexpr unsigned char kOurProtocol = 86;

unsigned groupBit(unsigned group) {
    return 1u << (group - 1);
}

std::string deviceName(unsigned index) {
    char name[IF_NAMESIZE] = {};
    return index != 0 && if_indextoname(index, name) ? name : "";
}

// What `message` changed, as the hold weighs it; none for what is never a concern: the kernel's
// local table (its own addresses), a new address, and the routes and rules we made ourselves.
std::optional<RoutingChange> changeOf(const nlmsghdr* message) {
    RoutingChange change;
    const uint16_t type = message->nlmsg_type;
    switch (type) {
    case RTM_NEWRULE:
    case RTM_DELRULE: {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(fib_rule_hdr))) return change;
        change.kind = RoutingChange::Kind::rule;
        change.ipv6 = static_cast<const fib_rule_hdr*>(NLMSG_DATA(message))->family == AF_INET6;
        if (type == RTM_NEWRULE) {
            const auto* attribute =
                static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, sizeof(fib_rule_hdr)));
            const auto* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
            for (; mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)));
                 attribute = mnl_attr_next(attribute))
                if (mnl_attr_get_type(attribute) == FRA_PROTOCOL &&
                    mnl_attr_validate(attribute, MNL_TYPE_U8) >= 0 &&
                    mnl_attr_get_u8(attribute) == kOurProtocol)
                    return std::nullopt;
        }
        return change;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        change.kind = RoutingChange::Kind::route;
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return change;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(message));
        if (type == RTM_NEWROUTE && rt->rtm_protocol == kOurProtocol) return std::nullopt;
        change.ipv6 = rt->rtm_family == AF_INET6;
        change.table = rt->rtm_table;
        unsigned char destination[16] = {};
        const size_t size = change.ipv6 ? 16 : 4;
        const auto* attribute =
            static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, sizeof(rtmsg)));
        const auto* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
        for (; mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)));
             attribute = mnl_attr_next(attribute)) {
            const uint16_t kind = mnl_attr_get_type(attribute);
            if (kind == RTA_TABLE && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                change.table = mnl_attr_get_u32(attribute);
            if (kind == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                change.device = deviceName(mnl_attr_get_u32(attribute));
            if (kind == RTA_DST && mnl_attr_get_payload_len(attribute) == size)
                std::memcpy(destination, mnl_attr_get_payload(attribute), size);
        }
        if (change.table == RT_TABLE_LOCAL) return std::nullopt;
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(change.ipv6 ? AF_INET6 : AF_INET, destination, text, sizeof text);
        change.prefix = std::string(text) + "/" + std::to_string(rt->rtm_dst_len);
        return change;
    }
    case RTM_DELADDR:
        change.kind = RoutingChange::Kind::address;
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg)))
            change.device = deviceName(static_cast<const ifaddrmsg*>(NLMSG_DATA(message))->ifa_index);
        return change;
    case RTM_NEWLINK:
    case RTM_DELLINK: {
        // One set down loses its IPv4 routes without an event of their own.
        change.kind = RoutingChange::Kind::link;
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return change;
        const auto* attribute =
            static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, sizeof(ifinfomsg)));
        const auto* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
        for (; mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)));
             attribute = mnl_attr_next(attribute))
            if (mnl_attr_get_type(attribute) == IFLA_IFNAME &&
                mnl_attr_validate(attribute, MNL_TYPE_NUL_STRING) >= 0)
                change.device = mnl_attr_get_str(attribute);
        return change;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

RoutingHold::RoutingHold(Callbacks callbacks, Clock& clock, std::chrono::milliseconds settle)
    : callbacks_(std::move(callbacks)), clock_(clock), settle_(settle) {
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

void RoutingHold::poke() {
    poked_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool RoutingHold::drain() {
    alignas(nlmsghdr) char buffer[65536];
    bool due = false;
    for (;;) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
            due = true; // events lost: anything may be gone
            continue;
        }
        if (n <= 0) break;
        if (due) continue;
        rtnl::forEachMessage(buffer, static_cast<size_t>(n), [&](const nlmsghdr* h) {
            const auto change = changeOf(h);
            // While something is missing, any change (the device back, say) is worth a try.
            if (change) due = !whole_ || !callbacks_.concerns || callbacks_.concerns(*change);
            return !due;
        });
    }
    return due;
}

void RoutingHold::run(std::stop_token stop) {
    pass(); // what went before the hold began
    while (!stop.stop_requested()) {
        // Lines left out are counted once their minute is over, even with nothing more to say.
        int timeout = -1;
        if (untold_ > 0) {
            const auto left = windowStart_ + std::chrono::minutes(1) - clock_.now();
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 0, 1000));
        }
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        if (stop.stop_requested()) return;
        tellUntold();
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
        // All that is queued first: one pass puts back what a burst took.
        bool due = drain();
        due = poked_.exchange(false) || due;
        if (!due) continue;
        // Another program's own move (delete, then add) lands before anything is put back: each
        // change that concerns the hold waits the settle again, up to a bound.
        if (settle_.count() > 0) {
            const auto bound = std::chrono::steady_clock::now() + 10 * settle_;
            auto until = std::chrono::steady_clock::now() + settle_;
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= until || now >= bound) break;
                pollfd socket{socket_, POLLIN, 0};
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
                if (::poll(&socket, 1, static_cast<int>(wait)) > 0 && drain())
                    until = std::min(std::chrono::steady_clock::now() + settle_, bound);
                if (stop.stop_requested()) return;
            }
        }
        pass();
    }
}

void RoutingHold::pass() {
    Repair repair;
    try {
        repair = callbacks_.repair();
    } catch (const std::exception& error) {
        repair.failed.push_back(std::string("cannot read or change the routing: ") + error.what());
    }
    // Nothing held (the tunnel is ending): nothing to say about its routing.
    if (!repair.held) {
        lastFailed_.clear();
        return;
    }
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& item : items)
            out += (out.empty() ? "" : "; ") + item;
        return out;
    };
    if (!repair.removed.empty())
        tell("took out what another program put into the tunnel's table: " + join(repair.removed));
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

void RoutingHold::tellUntold() {
    if (clock_.now() - windowStart_ < std::chrono::minutes(1)) return;
    if (untold_ > 0 && callbacks_.report)
        callbacks_.report(std::to_string(untold_) + " more lines about the tunnel's routing left out");
    windowStart_ = clock_.now();
    toldInWindow_ = 0;
    untold_ = 0;
}

void RoutingHold::tell(const std::string& text) {
    if (!callbacks_.report) return;
    tellUntold();
    if (toldInWindow_ >= kReportsPerMinute) {
        ++untold_;
        return;
    }
    ++toldInWindow_;
    callbacks_.report(text);
}

} // namespace vorka::net
