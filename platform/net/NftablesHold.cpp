#include "platform/net/NftablesHold.h"

#include "platform/net/NetlinkNews.h"
#include "platform/net/SocketFilter.h"

#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::net {

namespace {

int listen(int protocol, unsigned groups, const char* what) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(std::string("cannot watch ") + what + ": " + why);
    }
    // A flush of a large ruleset is one burst; room for it spares a lost-events pass.
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    return fd;
}

} // namespace

NftablesHold::NftablesHold(std::set<std::string> tables, Callbacks callbacks)
    : tables_(std::move(tables)), callbacks_(std::move(callbacks)) {
    nftables_ = listen(NETLINK_NETFILTER, 1u << (NFNLGRP_NFTABLES - 1), "nftables");
    try {
        addresses_ =
            listen(NETLINK_ROUTE, (1u << (RTNLGRP_IPV4_IFADDR - 1)) | (1u << (RTNLGRP_IPV6_IFADDR - 1)),
                   "the links' addresses");
    } catch (...) {
        ::close(nftables_);
        throw;
    }
    // Only what can change the links' subnets wakes the thread.
    SocketFilter::attach(addresses_, linkPrefixFilter());
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        ::close(nftables_);
        ::close(addresses_);
        throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

NftablesHold::~NftablesHold() {
    thread_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(nftables_);
    ::close(addresses_);
    ::close(wake_);
}

void NftablesHold::run(std::stop_token stop) {
    // This thread's name is the process's: vpnd names none of its threads.
    char name[16] = {};
    ::prctl(PR_GET_NAME, name);
    NftablesNews news(tables_, static_cast<int>(::getpid()), name);
    alignas(nlmsghdr) char buffer[65536];
    while (!stop.stop_requested()) {
        pollfd fds[3] = {{nftables_, POLLIN, 0}, {addresses_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // While something could not be made, it is tried again every second: what stood in the
        // way (a table another program owns) may go without a word.
        const int ready = ::poll(fds, 3, whole_ ? -1 : 1000);
        if (ready < 0 && errno != EINTR) return;
        if (stop.stop_requested()) return;
        bool removed = false, changed = ready == 0;
        // All that is queued first: one pass answers a whole burst.
        for (;;) {
            const ssize_t n = ::recv(nftables_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOBUFS) {
                removed = true; // events lost: anything may be gone
                continue;
            }
            if (n <= 0) break;
            removed = news.read(buffer, static_cast<std::size_t>(n)) || removed;
        }
        for (;;) {
            const ssize_t n = ::recv(addresses_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOBUFS) {
                changed = true;
                continue;
            }
            if (n <= 0) break;
            changed = true;
        }
        if (!removed && !changed) continue;
        // While something could not be made, any change is worth a whole try.
        const bool always = removed || !whole_;
        try {
            callbacks_.reassert(always);
            if (removed && callbacks_.report)
                callbacks_.report(
                    "put back vpnd's tables in nftables that another program removed or changed");
            if (!whole_) {
                whole_ = true;
                if (callbacks_.report) callbacks_.report("vpnd's tables in nftables are whole again");
                if (callbacks_.whole) callbacks_.whole(true);
            }
        } catch (const std::exception& error) {
            if (whole_ && callbacks_.report)
                callbacks_.report(std::string("cannot put back vpnd's tables in nftables: ") + error.what());
            if (whole_) {
                whole_ = false;
                if (callbacks_.whole) callbacks_.whole(false);
            }
        }
    }
}

} // namespace vorka::net
