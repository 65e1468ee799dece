#include "platform/net/RoutingHold.h"

#include "platform/net/RtnetlinkMessages.h"
#include "platform/net/SocketFilter.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <net/if.h>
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
            const auto change = routingChangeOf(h);
            if (change) due = watch_.concerns(*change);
            return !due;
        });
    }
    return due;
}

bool RoutingHold::rewatch() {
    // While something is missing, any change (the device back, say) is worth a try.
    RoutingWatch watch = RoutingWatch::all();
    if (whole_ && callbacks_.watched) {
        try {
            watch = callbacks_.watched();
        } catch (const std::exception&) {
            // What cannot be told is watched whole.
        }
    }
    std::vector<uint32_t> indexes;
    for (const auto& device : watch.devices)
        if (const unsigned index = if_nametoindex(device.c_str()); index != 0) indexes.push_back(index);
    if (watching_ && watch == watch_ && indexes == indexes_) return false;
    // A program the kernel will not keep (its socket's option memory is bounded) gives way to a
    // shorter one; without any, everything wakes the thread, which weighs it alike.
    const auto attach = [this](const std::optional<std::vector<sock_filter>>& program) {
        return program && SocketFilter::attach(socket_, *program);
    };
    if (!attach(routingFilter(watch, indexes)) && !attach(routingFilter(watch, indexes, false)))
        SocketFilter::attach(socket_, SocketFilter::everything());
    watching_ = true;
    watch_ = std::move(watch);
    indexes_ = std::move(indexes);
    return true;
}

void RoutingHold::run(std::stop_token stop) {
    // Watched before each pass reads the kernel: what changes after the read wakes the thread.
    rewatch();
    pass(); // what went before the hold began
    if (rewatch()) poke();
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
        rewatch();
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
        // What the pass found may be more to watch (a device it now holds, a failure): another
        // pass reads what changed before that was watched.
        if (rewatch()) poke();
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
