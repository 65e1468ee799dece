#include "platform/net/RtnetlinkReachabilityTracker.h"

#include "platform/loop/LoopPoster.h"
#include "platform/net/RtnetlinkMessages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace vorka::net {

namespace {

using rtnl::Address;
using rtnl::AddressBytes;
using rtnl::forEachMessage;
using rtnl::Link;
using rtnl::Route;

// Where no server is named: an address of no member's network (TEST-NET-3), so only a default
// route leads there.
const uint32_t kStandIn = htonl(0xCB007101); // 203.0.113.1

// Whether an address counts as part of the network: any IPv4 one; an IPv6 one of more than the
// link's scope (every link has a link-local one), made to stay (a temporary address comes and goes
// on the kernel's own schedule) and past duplicate detection (a tentative one sends nothing).
bool counts(const Address& address) {
    if (address.family != AF_INET6) return true;
    return address.scope < RT_SCOPE_LINK &&
           (address.flags & (IFA_F_TEMPORARY | IFA_F_TENTATIVE | IFA_F_DADFAILED)) == 0;
}

// An address as it is kept: without its flags, so that the same address deprecated, or renewed
// with new lifetimes, is no new address.
Address keyOf(Address address) {
    address.flags = 0;
    return address;
}

// Whether an IPv6 packet sent from `source` can leave for a server beyond the link. Where no link
// has an address of more than the link's scope, the kernel still picks a route and names a
// link-local or the loopback's address to send from.
bool routableSource(const AddressBytes& source) {
    in6_addr address{};
    std::memcpy(&address, source.data(), sizeof address);
    return !IN6_IS_ADDR_UNSPECIFIED(&address) && !IN6_IS_ADDR_LOOPBACK(&address) &&
           !IN6_IS_ADDR_LINKLOCAL(&address);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

int openRouteSocket(unsigned groups) {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open a netlink socket: ") + std::strerror(errno));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot bind a netlink socket: ") + std::strerror(error));
    }
    return fd;
}

// The kernel changed the table while it was being dumped: what was read may be inconsistent.
struct DumpInterrupted : std::runtime_error {
    DumpInterrupted() : std::runtime_error("netlink dump interrupted") {}
};

// Runs one dump request and hands each answer to `visit`.
void dump(uint16_t type, unsigned char family, const std::function<void(const nlmsghdr*)>& visit) {
    Fd fd(openRouteSocket(0));
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    if (::send(fd.get(), &request, sizeof request, 0) < 0)
        throw std::runtime_error(std::string("netlink request failed: ") + std::strerror(errno));
    if (!readNetlinkDump(fd.get(), visit)) throw DumpInterrupted();
}

// Asks the kernel, over `fd`, which route its rules pick for `destination` (of `family`) from
// this host, and in which table it found it. None when it has none (unreachable, prohibited, no
// route) or the answer cannot be read.
std::optional<Route> lookUp(int fd, int family, const unsigned char* destination, uint32_t sequence) {
    alignas(nlmsghdr) char request[MNL_SOCKET_BUFFER_SIZE / 8];
    auto* header = mnl_nlmsg_put_header(request);
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = sequence;
    auto* message = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(rtmsg)));
    message->rtm_family = static_cast<unsigned char>(family);
    message->rtm_dst_len = family == AF_INET ? 32 : 128;
    message->rtm_flags = RTM_F_LOOKUP_TABLE;
    mnl_attr_put(header, RTA_DST, family == AF_INET ? 4 : 16, destination);
    if (::send(fd, header, header->nlmsg_len, 0) < 0) return std::nullopt;
    alignas(nlmsghdr) char answer[8192];
    // Answers to earlier lookups that timed out are passed over.
    for (int read = 0; read < 8; ++read) {
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        std::optional<Route> route;
        bool answered = false;
        forEachMessage(answer, static_cast<size_t>(n), [&](const nlmsghdr* reply) {
            if (reply->nlmsg_seq != sequence || answered) return;
            answered = true;
            if (reply->nlmsg_type == RTM_NEWROUTE) route = rtnl::readRoute(reply);
        });
        if (answered) return route;
    }
    return std::nullopt;
}

} // namespace

bool readNetlinkDump(int fd, const std::function<void(const nlmsghdr*)>& visit) {
    std::vector<char> buffer(1 << 16);
    // Any answer may carry the mark, not only the last read's.
    bool interrupted = false;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("netlink dump failed: ") + std::strerror(errno));
        bool done = false;
        int error = 0;
        forEachMessage(buffer.data(), static_cast<size_t>(n), [&](const nlmsghdr* header) {
            if (done) return;
            if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (header->nlmsg_type == NLMSG_ERROR) error = rtnl::readError(header).value_or(-EBADMSG);
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                done = true;
            else
                visit(header);
        });
        if (error < 0)
            throw std::runtime_error(std::string("netlink dump refused: ") + std::strerror(-error));
        if (done) return !interrupted;
    }
}

struct RtnetlinkReachabilityTracker::Loop {
    explicit Loop(Clock& clock) : loop(clock) {}
    loop::EventLoop loop;
    loop::LoopPoster poster{loop};
    // Set by the loop's thread before the loop runs; posted to when the server is named anew.
    std::function<void()> serverChanged;
};

RtnetlinkReachabilityTracker::RtnetlinkReachabilityTracker() : RtnetlinkReachabilityTracker(Options{}) {}

RtnetlinkReachabilityTracker::RtnetlinkReachabilityTracker(Options options) : options_(std::move(options)) {}

RtnetlinkReachabilityTracker::~RtnetlinkReachabilityTracker() {
    stopTracking();
    joinEnded();
}

void RtnetlinkReachabilityTracker::joinEnded() {
    std::jthread ended;
    {
        std::lock_guard lock(mutex_);
        if (!ended_.joinable() || ended_.get_id() == std::this_thread::get_id()) return;
        ended = std::move(ended_);
    }
    ended.join();
}

void RtnetlinkReachabilityTracker::startTracking(std::function<void(int status)> callback) {
    joinEnded();
    // The starting point is read before this returns: a change made right after the start is a
    // change however late the thread runs, not part of what it first reads.
    std::promise<void> started;
    auto read = started.get_future();
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) return;
        // IPv6's groups are joined by the thread, for an IPv6 server.
        Fd socket(openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR));
        loop_ = std::make_shared<Loop>(options_.clock ? *options_.clock : Clock::system());
        thread_ = std::jthread([this, loop = loop_, s = socket.release(), cb = std::move(callback),
                                started = std::move(started)]() mutable { run(*loop, s, cb, started); });
    }
    read.wait();
}

bool RtnetlinkReachabilityTracker::isTracking() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void RtnetlinkReachabilityTracker::stopTracking() {
    std::jthread thread, earlier;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        thread = std::move(thread_);
        auto loop = std::move(loop_);
        // The callback may itself stop tracking: the loop ends once it returns, and its thread,
        // which cannot join itself, is joined by the next start or by the destructor.
        if (thread.get_id() == std::this_thread::get_id()) {
            loop->loop.quit();
            earlier = std::exchange(ended_, std::move(thread));
        } else {
            loop->poster.post([&loop = loop->loop] { loop.quit(); });
        }
    }
    if (earlier.joinable()) earlier.join(); // a thread that stopped itself before: it has ended
    if (thread.joinable()) thread.join();
}

void RtnetlinkReachabilityTracker::setServer(const std::string& address) {
    Server server;
    for (const int family : {AF_INET, AF_INET6})
        if (::inet_pton(family, address.c_str(), server.address.data()) == 1) {
            server.family = family;
            break;
        }
    {
        std::lock_guard lock(serverMutex_);
        server_ = server;
    }
    // The thread hears the server's family's events, from its next turn on.
    std::lock_guard lock(mutex_);
    if (loop_)
        loop_->poster.post([loop = loop_.get()] {
            if (loop->serverChanged) loop->serverChanged();
        });
}

RtnetlinkReachabilityTracker::Server RtnetlinkReachabilityTracker::server() const {
    std::lock_guard lock(serverMutex_);
    if (server_.family != 0) return server_;
    Server standIn{AF_INET, {}};
    std::memcpy(standIn.address.data(), &kStandIn, sizeof kStandIn);
    return standIn;
}

void RtnetlinkReachabilityTracker::run(Loop& loop, int socketFd, std::function<void(int)> callback,
                                       std::promise<void>& started) {
    Fd socket(socketFd);
    const auto requested = [&](uint16_t type, bool whole) {
        if (options_.requested) options_.requested(type, whole);
    };
    // All links and the addresses that count, of both families and the tunnel's too, as the events
    // have them.
    std::map<int, Link> links;
    std::set<Address> addresses;
    auto ignored = [&](const std::string& name) {
        for (const auto& prefix : options_.ignoredPrefixes)
            if (name.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    };
    auto nameOf = [&](int index) {
        if (auto it = links.find(index); it != links.end()) return it->second.name;
        char name[IF_NAMESIZE] = {};
        return std::string(if_indextoname(static_cast<unsigned>(index), name) ? name : "");
    };

    // Reads the links and addresses whole: at the start, and where the socket lost events. False
    // when they cannot be read whole; what was known stays.
    auto readWhole = [&]() {
        // A dump that a change cut across is read again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                std::map<int, Link> readLinks;
                std::set<Address> readAddresses;
                requested(RTM_GETLINK, true);
                dump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr* header) {
                    if (header->nlmsg_type != RTM_NEWLINK) return;
                    if (auto link = rtnl::readLink(header)) readLinks[link->index] = std::move(*link);
                });
                requested(RTM_GETADDR, true);
                dump(RTM_GETADDR, AF_UNSPEC, [&](const nlmsghdr* header) {
                    if (header->nlmsg_type != RTM_NEWADDR) return;
                    if (const auto address = rtnl::readAddress(header); address && counts(*address))
                        readAddresses.insert(keyOf(*address));
                });
                links = std::move(readLinks);
                addresses = std::move(readAddresses);
                return true;
            } catch (const DumpInterrupted&) {
            } catch (const std::exception&) {
                return false;
            }
        }
        return false;
    };

    // IPv6's routes and addresses are heard only while the server is IPv6: for an IPv4 one, the
    // kernel's IPv6 news at every flap of any link (its link-local address and routes) would wake
    // the thread twice as often for nothing. True when they were joined, and so must be read.
    bool ipv6Heard = false;
    auto follow = [&] {
        const bool wanted = server().family == AF_INET6;
        if (wanted == ipv6Heard) return false;
        const auto membership = [&](int option) {
            bool done = true;
            for (int group : {RTNLGRP_IPV6_IFADDR, RTNLGRP_IPV6_ROUTE})
                done = ::setsockopt(socket.get(), SOL_NETLINK, option, &group, sizeof group) == 0 && done;
            return done;
        };
        // Left, or not joined whole: what is still heard of IPv6 is passed over as of another family.
        if (!wanted || !membership(NETLINK_ADD_MEMBERSHIP)) {
            membership(NETLINK_DROP_MEMBERSHIP);
            ipv6Heard = false;
            return false;
        }
        ipv6Heard = true;
        return true;
    };

    // The way out: the route the kernel's rules pick for the server, as a lookup answers, where
    // it leaves by a physical link. A route by the tunnel's own device, or none, is no way out.
    std::optional<Fd> lookups;
    uint32_t sequence = 0;
    auto way = [&]() -> std::optional<Route> {
        try {
            if (!lookups) {
                lookups.emplace(openRouteSocket(0));
                // The kernel answers within the request; a bound keeps a lost answer from
                // stopping the thread.
                timeval bound{1, 0};
                ::setsockopt(lookups->get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        requested(RTM_GETROUTE, false);
        const auto target = server();
        auto route = lookUp(lookups->get(), target.family, target.address.data(), ++sequence);
        if (!route || route->type != RTN_UNICAST) return std::nullopt;
        const auto link = links.find(route->outputIndex);
        if (link == links.end() || ignored(link->second.name)) return std::nullopt;
        if (route->family == AF_INET6 && !routableSource(route->source)) return std::nullopt;
        return route;
    };
    // A route through a link that lost its carrier stays in the kernel: the link must carry too.
    auto carries = [&](const std::optional<Route>& route) {
        if (!route) return false;
        const auto link = links.find(route->outputIndex);
        return link != links.end() && (link->second.flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
    };

    // What the last calm read: the physical links, their addresses of the server's family and the
    // way to the server. A link-local address that comes with a new link is no change of its own.
    struct Reading {
        std::map<int, Link> links;
        std::set<Address> addresses;
        std::optional<Route> way;
        bool operator==(const Reading&) const = default;
    };
    auto reading = [&](std::optional<Route> way) {
        Reading out;
        const int family = server().family;
        for (const auto& [index, link] : links)
            if (!ignored(link.name)) out.links.emplace(index, link);
        for (const auto& address : addresses)
            if (address.family == family && !ignored(nameOf(address.index))) out.addresses.insert(address);
        // The way is its link and gateway: a lookup's answer also names the address looked up,
        // which changes when the server is named, the table, which a rule may move it to, and the
        // address sent from, which the addresses read already hold.
        if (way) {
            way->destination = {};
            way->destinationLength = 0;
            way->table = 0;
            way->priority = 0;
            way->source = {};
        }
        out.way = std::move(way);
        return out;
    };

    // What is there now is the starting point, not a change.
    follow();
    bool whole = readWhole();
    const auto first = way();
    std::optional<Reading> known;
    if (whole) known = reading(first);
    started.set_value();

    // Changes close together make one report, once they have calmed down. Events the socket had
    // no room for are not guessed at: the links and addresses are read again at once, and once
    // all is calm only a difference from what was known is a change. A burst of routes (a server
    // pushing hundreds) overflows the socket without touching the way out. What was lost is
    // weighed against the last calm's reading, not against the events read since: an event that
    // came once the socket had room again (a carrier's return the kernel sent late) would
    // otherwise hide the flap before it.
    loop::EventLoop::TimerId timer = 0;
    bool changed = false, lost = false;
    bool lossTold = false;                         // the way out's loss was reported, and no return since
    int wayIndex = first ? first->outputIndex : 0; // the link of the last way read
    auto settle = [&] {
        timer = 0;
        if (lost || !whole) whole = readWhole();
        const auto now = way();
        wayIndex = now ? now->outputIndex : 0;
        const bool status = carries(now);
        std::optional<Reading> read;
        if (whole) read = reading(now);
        const bool differs = !read || !known || *read != *known;
        known = std::move(read);
        const bool report = std::exchange(changed, false) || (std::exchange(lost, false) && differs);
        if (!report) return;
        if (!status && std::exchange(lossTold, true)) return; // told at once already
        lossTold = !status;
        callback(status ? 1 : 0);
    };
    // The way out gone is told at once: nothing is carried meanwhile, and waiting for the calm
    // would leave the member reading "connected" for it.
    auto tellLoss = [&] {
        if (lossTold) return;
        const auto now = way();
        wayIndex = now ? now->outputIndex : 0;
        if (carries(now)) return;
        lossTold = true;
        callback(0);
    };
    loop.serverChanged = [&] {
        if (follow()) whole = readWhole();
    };
    std::vector<char> buffer(1 << 16);
    loop.loop.watch(socket.get(), POLLIN, [&](short) {
        ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        bool seen = false;
        // Whether what came may have moved the way to the server: only then is it looked up.
        bool mayMoveWay = false;
        if (n < 0 && errno == ENOBUFS) {
            lost = seen = mayMoveWay = true;
            // What waits is older than what the dumps read next: it goes unread.
            while (::recv(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
            }
            whole = readWhole();
        }
        auto change = [&] { changed = seen = true; };
        // The routes that may lead to the server: those of its family whose prefix holds its
        // address. The kernel's many others (each link's fe80::/64, multicast, another prefix's)
        // cannot.
        const auto target = server();
        const auto leadsToServer = [&](const Route& route) {
            return route.family == target.family && route.covers(target.address);
        };
        if (n > 0) {
            forEachMessage(buffer.data(), static_cast<size_t>(n), [&](const nlmsghdr* header) {
                switch (header->nlmsg_type) {
                case RTM_NEWLINK: {
                    auto link = rtnl::readLink(header);
                    if (!link) break;
                    auto it = links.find(link->index);
                    if (link->name.empty() && it != links.end()) link->name = it->second.name;
                    bool differs = it == links.end() || it->second.flags != link->flags;
                    const int index = link->index;
                    links[index] = std::move(*link);
                    if (differs && !ignored(links[index].name)) {
                        change();
                        mayMoveWay = mayMoveWay || wayIndex == 0 || index == wayIndex;
                    }
                    break;
                }
                case RTM_DELLINK: {
                    const auto link = rtnl::readLink(header);
                    if (!link) break;
                    std::string name = !link->name.empty() ? link->name : nameOf(link->index);
                    links.erase(link->index);
                    if (!ignored(name)) {
                        change();
                        mayMoveWay = mayMoveWay || wayIndex == 0 || link->index == wayIndex;
                    }
                    break;
                }
                // An address that comes or goes with the link up: the kernel takes the IPv4
                // routes through it away without a word, leaves IPv6 ones with nothing to send
                // from, and a new one is a new network all the same. A lease renewed (the same
                // address, new lifetimes) is no change; one that no longer counts (tentative
                // again) goes. Only an address of the server's family can move the way to it.
                case RTM_NEWADDR:
                case RTM_DELADDR: {
                    const auto address = rtnl::readAddress(header);
                    if (!address || ignored(nameOf(address->index))) break;
                    const bool changedHere = header->nlmsg_type == RTM_NEWADDR && counts(*address)
                                                 ? addresses.insert(keyOf(*address)).second
                                                 : addresses.erase(keyOf(*address)) > 0;
                    if (changedHere && address->family == target.family) {
                        change();
                        mayMoveWay = true;
                    }
                    break;
                }
                // A route that could carry the server's packets: one of a physical link's (or of
                // several links') whose prefix holds the server. The tunnel's own (its device's,
                // the `throw`s and `unreachable`s of its table) are none.
                case RTM_NEWROUTE:
                case RTM_DELROUTE: {
                    const auto route = rtnl::readRoute(header);
                    if (route && route->type == RTN_UNICAST && leadsToServer(*route) &&
                        !ignored(nameOf(route->outputIndex))) {
                        change();
                        mayMoveWay = true;
                    }
                    break;
                }
                default:
                    break;
                }
            });
        }
        if (!seen) return;
        if (timer) loop.loop.cancel(timer);
        timer = loop.loop.after(options_.debounce, settle);
        if (mayMoveWay) tellLoss();
    });
    loop.loop.run();
    loop.serverChanged = nullptr;
}

} // namespace vorka::net
