#include "platform/net/RtnetlinkReachabilityTracker.h"

#include "platform/loop/LoopPoster.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vorka::net {

namespace {

// IFF_LOWER_UP (1 << 16) is not in <net/if.h>.
constexpr unsigned kLinkStateFlags = IFF_UP | IFF_RUNNING | (1u << 16);

struct Link {
    std::string name;
    unsigned flags = 0;
    // Counts every loss and return of the carrier: a flap whose events were lost still shows.
    uint32_t carrierChanges = 0;
    bool operator==(const Link&) const = default;
};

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

template <typename Visit> void forEachMessage(const char* data, size_t length, Visit visit) {
    for (auto* header = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length))
        visit(header);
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
        forEachMessage(buffer.data(), static_cast<size_t>(n), [&](const nlmsghdr* header) {
            if (header->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                done = true;
            else
                visit(header);
        });
        if (done) return !interrupted;
    }
}

namespace {

std::optional<Link> parseLink(const nlmsghdr* header, int& index) {
    auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    index = info->ifi_index;
    Link link;
    link.flags = info->ifi_flags & kLinkStateFlags;
    int length = static_cast<int>(IFLA_PAYLOAD(header));
    for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_IFNAME)
            link.name = std::string(static_cast<const char*>(RTA_DATA(attribute)));
        if (attribute->rta_type == IFLA_CARRIER_CHANGES)
            link.carrierChanges = *static_cast<const uint32_t*>(RTA_DATA(attribute));
    }
    return link;
}

struct Route {
    bool isMainDefault = false;
    int outputIndex = 0;
    uint32_t gateway = 0;
    uint32_t priority = 0;
    auto operator<=>(const Route&) const = default;
};

Route parseRoute(const nlmsghdr* header) {
    auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
    Route route;
    unsigned table = message->rtm_table;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (auto* attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const void* data = RTA_DATA(attribute);
        if (attribute->rta_type == RTA_TABLE) table = *static_cast<const uint32_t*>(data);
        if (attribute->rta_type == RTA_OIF) route.outputIndex = *static_cast<const int*>(data);
        if (attribute->rta_type == RTA_GATEWAY) route.gateway = *static_cast<const uint32_t*>(data);
        if (attribute->rta_type == RTA_PRIORITY) route.priority = *static_cast<const uint32_t*>(data);
    }
    route.isMainDefault = message->rtm_family == AF_INET && message->rtm_dst_len == 0 &&
                          table == RT_TABLE_MAIN && message->rtm_type == RTN_UNICAST;
    return route;
}

// An IPv4 address on a link: the uplink's own, which a DHCP lease or a person may take away while
// the link stays up.
struct Address {
    int index = 0;
    uint32_t local = 0;
    unsigned char prefixLength = 0;
    auto operator<=>(const Address&) const = default;
};

std::optional<Address> parseAddress(const nlmsghdr* header) {
    auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (message->ifa_family != AF_INET) return std::nullopt;
    Address address;
    address.index = static_cast<int>(message->ifa_index);
    address.prefixLength = message->ifa_prefixlen;
    std::optional<uint32_t> local, peer;
    int length = static_cast<int>(IFA_PAYLOAD(header));
    for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (RTA_PAYLOAD(attribute) < sizeof(uint32_t)) continue;
        if (attribute->rta_type == IFA_LOCAL) local = *static_cast<const uint32_t*>(RTA_DATA(attribute));
        if (attribute->rta_type == IFA_ADDRESS) peer = *static_cast<const uint32_t*>(RTA_DATA(attribute));
    }
    // IFA_ADDRESS is the peer's on a point-to-point link; IFA_LOCAL, where given, is ours.
    if (!local) local = peer;
    if (!local) return std::nullopt;
    address.local = *local;
    return address;
}

} // namespace

struct RtnetlinkReachabilityTracker::Loop {
    explicit Loop(Clock& clock) : loop(clock) {}
    loop::EventLoop loop;
    loop::LoopPoster poster{loop};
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
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    Fd socket(openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR));
    loop_ = std::make_shared<Loop>(options_.clock ? *options_.clock : Clock::system());
    thread_ = std::jthread(
        [this, loop = loop_, s = socket.release(), cb = std::move(callback)] { run(*loop, s, cb); });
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

void RtnetlinkReachabilityTracker::run(Loop& loop, int socketFd, std::function<void(int)> callback) {
    Fd socket(socketFd);
    std::map<int, Link> links;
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

    // The network as the kernel has it now: the physical links, their IPv4 addresses, and the
    // main table's default routes over them. None when it cannot be read whole.
    struct Path {
        std::map<int, Link> links;
        std::set<Address> addresses;
        std::vector<Route> defaults;
    };
    auto physical = [&](const std::map<int, Link>& all) {
        std::map<int, Link> out;
        for (const auto& [index, link] : all)
            if (!ignored(link.name)) out.emplace(index, link);
        return out;
    };
    auto readPath = [&]() -> std::optional<Path> {
        // A dump that a change cut across is read again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                Path path;
                dump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr* header) {
                    int index = 0;
                    if (auto link = parseLink(header, index)) path.links[index] = *link;
                });
                dump(RTM_GETADDR, AF_INET, [&](const nlmsghdr* header) {
                    if (const auto address = parseAddress(header)) path.addresses.insert(*address);
                });
                dump(RTM_GETROUTE, AF_INET, [&](const nlmsghdr* header) {
                    Route route = parseRoute(header);
                    const auto link = path.links.find(route.outputIndex);
                    if (route.isMainDefault && link != path.links.end() && !ignored(link->second.name))
                        path.defaults.push_back(route);
                });
                std::sort(path.defaults.begin(), path.defaults.end());
                return path;
            } catch (const DumpInterrupted&) {
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    };

    // A way out: a physical default route on a link that is up with its carrier (the kernel keeps
    // a route through a link that lost it).
    auto wayOut = [](const Path& path) {
        return std::any_of(path.defaults.begin(), path.defaults.end(), [&](const Route& route) {
            const auto link = path.links.find(route.outputIndex);
            return link != path.links.end() &&
                   (link->second.flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
        });
    };

    // What is there now is the starting point, not a change.
    auto known = readPath();
    if (known) links = known->links;
    // The physical links' addresses as the events have them.
    std::set<Address> addresses;
    auto physicalAddresses = [&](const std::set<Address>& all) {
        std::set<Address> out;
        for (const auto& address : all)
            if (!ignored(nameOf(address.index))) out.insert(address);
        return out;
    };
    if (known) addresses = physicalAddresses(known->addresses);

    // Changes close together make one report, once they have calmed down. Events the socket had
    // no room for are not guessed at: once all is calm the network is read again, and only a
    // difference from what was known is a change. A burst of routes (a server pushing hundreds)
    // overflows the socket without touching the way out. What was lost is weighed against the
    // last calm's reading, not against the events read since: an event that came once the socket
    // had room again (a carrier's return the kernel sent late) would otherwise hide the flap
    // before it.
    loop::EventLoop::TimerId timer = 0;
    bool changed = false, lost = false;
    bool lossTold = false; // the way out's loss was reported, and no return since
    auto settle = [&] {
        timer = 0;
        auto now = readPath();
        bool differs = !now || !known || physical(now->links) != physical(known->links) ||
                       physicalAddresses(now->addresses) != physicalAddresses(known->addresses) ||
                       now->defaults != known->defaults;
        if (now) links = now->links;
        if (now) addresses = physicalAddresses(now->addresses);
        known = std::move(now);
        const bool report = std::exchange(changed, false) || (std::exchange(lost, false) && differs);
        if (!report) return;
        const int status = known && wayOut(*known) ? 1 : 0;
        if (status == 0 && std::exchange(lossTold, true)) return; // told at once already
        lossTold = status == 0;
        callback(status);
    };
    // The way out gone is told at once: nothing is carried meanwhile, and waiting for the calm
    // would leave the member reading "connected" for it.
    auto tellLoss = [&] {
        if (lossTold) return;
        const auto now = readPath();
        if (!now || wayOut(*now)) return;
        lossTold = true;
        callback(0);
    };
    std::vector<char> buffer(1 << 16);
    loop.loop.watch(socket.get(), POLLIN, [&](short) {
        ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        bool seen = false;
        if (n < 0 && errno == ENOBUFS) lost = seen = true;
        auto change = [&] { changed = seen = true; };
        if (n > 0) {
            forEachMessage(buffer.data(), static_cast<size_t>(n), [&](const nlmsghdr* header) {
                switch (header->nlmsg_type) {
                case RTM_NEWLINK: {
                    int index = 0;
                    auto link = parseLink(header, index);
                    if (!link) break;
                    auto it = links.find(index);
                    if (link->name.empty() && it != links.end()) link->name = it->second.name;
                    bool differs = it == links.end() || it->second.flags != link->flags;
                    links[index] = *link;
                    if (differs && !ignored(link->name)) change();
                    break;
                }
                case RTM_DELLINK: {
                    int index = 0;
                    auto link = parseLink(header, index);
                    std::string name = link && !link->name.empty() ? link->name : nameOf(index);
                    links.erase(index);
                    if (!ignored(name)) change();
                    break;
                }
                // An address that comes or goes with the link up: the kernel takes the routes
                // through it away without a word, and a new one is a new network all the same. A
                // lease renewed (the same address, new lifetimes) is no change.
                case RTM_NEWADDR:
                case RTM_DELADDR: {
                    const auto address = parseAddress(header);
                    if (!address || ignored(nameOf(address->index))) break;
                    const bool changedHere = header->nlmsg_type == RTM_NEWADDR
                                                 ? addresses.insert(*address).second
                                                 : addresses.erase(*address) > 0;
                    if (changedHere) change();
                    break;
                }
                case RTM_NEWROUTE:
                case RTM_DELROUTE: {
                    Route route = parseRoute(header);
                    if (route.isMainDefault && !ignored(nameOf(route.outputIndex))) change();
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
        tellLoss();
    });
    loop.loop.run();
}

} // namespace vorka::net
