/*
 * Adds, removes, lists and restores addresses, routes and policy rules in the Linux kernel over
 * rtnetlink. queue() turns a change into one request, or two for a rule, inside a Batch, which
 * sends requests together and matches each answer to the caller's tag. Reading goes the other way:
 * dumpAll() hands out raw messages, which are copied into KernelEntry values and decoded by
 * factsOf(). Putting back joins both paths: it dumps, compares with what was made, takes strangers
 * out of the tunnel's table and queues what is gone. Routes and rules added here bear kProtocol,
 * which later comparisons rely on.
 */
#include "platform/net/RoutingTable.h"

#include "platform/net/RtnetlinkMessages.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <net/if.h>
#include <stdexcept>
#include <utility>

namespace vorka::net {

namespace {

struct Address {
    int family = AF_INET;
    unsigned char bytes[16] = {};
    size_t size() const { return family == AF_INET ? 4 : 16; }
};

// The caller names the family and the text has to fit it: "::1" with `ipv6` false throws, as does
// an empty text.
Address parseAddress(const std::string& text, bool ipv6) {
    Address a;
    a.family = ipv6 ? AF_INET6 : AF_INET;
    if (inet_pton(a.family, text.c_str(), a.bytes) != 1)
        throw std::runtime_error("invalid address \"" + text + "\"");
    return a;
}

// "10.8.0.0/24" -> address and length.
std::pair<Address, int> parsePrefix(const std::string& prefix, bool ipv6) {
    const auto slash = prefix.find('/');
    const int maximum = ipv6 ? 128 : 32;
    int length = maximum;
    if (slash != std::string::npos) {
        try {
            length = std::stoi(prefix.substr(slash + 1));
        } catch (const std::exception&) {
            // Text that is no number, or too large for an int, joins the out-of-range lengths
            // here, so the check below refuses both with one message that names the whole prefix.
            length = -1;
        }
        if (length < 0 || length > maximum) throw std::runtime_error("invalid prefix \"" + prefix + "\"");
    }
    return {parseAddress(prefix.substr(0, slash), ipv6), length};
}

// One rtnetlink socket, owned for the length of a call. Kernel-chosen port id and rising sequence
// numbers together tell which answer belongs to which request.
class Socket {
public:
    Socket() : socket_(mnl_socket_open(NETLINK_ROUTE), mnl_socket_close) {
        if (!socket_ || mnl_socket_bind(socket_.get(), 0, MNL_SOCKET_AUTOPID) < 0)
            throw std::runtime_error(std::string("cannot open rtnetlink: ") + std::strerror(errno));
        // Error answers carry only the header back, not the whole request.
        int on = 1;
        mnl_socket_setsockopt(socket_.get(), NETLINK_CAP_ACK, &on, sizeof on);
        // Only the starting point: nextSeq() counts up from here, so each request on this socket
        // has a number of its own for its answer to be matched by.
        seq_ = static_cast<unsigned>(std::time(nullptr));
    }
    mnl_socket* get() const { return socket_.get(); }
    unsigned portId() const { return mnl_socket_get_portid(socket_.get()); }
    unsigned nextSeq() { return ++seq_; }

private:
    std::unique_ptr<mnl_socket, int (*)(mnl_socket*)> socket_;
    unsigned seq_ = 0;
};

// Requests that each want an answer, sent together; answers come back one per request, in order.
class Batch {
public:
    explicit Batch(Socket& socket) : socket_(socket) {}

    // Starts a request at the end of the buffer and returns its header for the caller to fill. It
    // may send what is queued first, which empties the buffer, so a header from an earlier call
    // must not be touched any more. Each next() needs its done() before another next(): the length
    // is counted only there, and without it the following request would overwrite this one.
    nlmsghdr* next(uint16_t type, uint16_t flags) {
        // With at most 256 bytes a message, 64 messages take at most 16384 of the 32768 bytes, so
        // the count is what ends a batch of ordinary requests.
        if (used_ + kMessageRoom > sizeof buffer_ || seqs_.size() == kMaxUnanswered) send();
        auto* header = mnl_nlmsg_put_header(buffer_ + used_);
        header->nlmsg_type = type;
        // NLM_F_ACK makes the kernel answer successes too; collect() waits for one answer per
        // request and would never finish without it.
        header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | flags;
        header->nlmsg_seq = socket_.nextSeq();
        seqs_.push_back(header->nlmsg_seq);
        return header;
    }
    // Called once the attributes are in, as nlmsg_len grows with each of them. The tag lands at
    // the same position as the sequence number next() pushed; collect() pairs the two by index.
    // Several requests may share one tag.
    void done(nlmsghdr* header, size_t tag) {
        used_ += header->nlmsg_len;
        tags_.push_back(tag);
    }
    // Sends what is queued; the errno of every refused request, by tag.
    std::vector<std::pair<size_t, int>> flush() {
        // Refusals from batches that next() sent on its own are in refused_ already, so the result
        // covers everything since the last flush(). Nothing is sent on destruction: a Batch
        // dropped without flush() loses what was still queued.
        send();
        return std::exchange(refused_, {});
    }

private:
    // The most one message may take, header and attributes included. queueEntry() copies messages
    // of foreign size and therefore refuses those above 240 bytes.
    static constexpr size_t kMessageRoom = 256;
    // Each answer is a buffer of its own in the kernel's count, some 1 KiB: the socket's receive
    // buffer (208 KiB by default) overflows with a few hundred of them (ENOBUFS), and a large push
    // sends more than that in one 32 KiB batch.
    static constexpr size_t kMaxUnanswered = 64;

    void send() {
        if (used_ > 0) {
            if (mnl_socket_sendto(socket_.get(), buffer_, used_) < 0)
                throw std::runtime_error(std::string("cannot talk to rtnetlink: ") + std::strerror(errno));
            // The answers are read before the buffer is used again, so no more than kMaxUnanswered
            // of them are ever outstanding.
            collect();
        }
        used_ = 0;
        seqs_.clear();
        tags_.clear();
    }

    // Reads until each queued request has its answer; one datagram may hold several answers. A
    // refusal is no exception here but goes to refused_, so one refused request does not hide the
    // fate of the others. Only a failing socket throws.
    void collect() {
        size_t answered = 0;
        alignas(nlmsghdr) char answer[MNL_SOCKET_BUFFER_SIZE];
        while (answered < seqs_.size()) {
            const ssize_t n = mnl_socket_recvfrom(socket_.get(), answer, sizeof answer);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error(std::string("cannot read from rtnetlink: ") + std::strerror(errno));
            }
            rtnl::forEachMessage(answer, static_cast<size_t>(n), [&](const nlmsghdr* h) {
                const auto error = rtnl::readError(h);
                // Messages that are no acknowledgement, or are addressed to another port, do not
                // count as answers.
                if (!error || h->nlmsg_pid != socket_.portId()) return;
                for (size_t i = 0; i < seqs_.size(); ++i)
                    if (seqs_[i] == h->nlmsg_seq) {
                        ++answered;
                        // The kernel reports errno values negated: an existing route comes as
                        // -EEXIST and is stored as EEXIST under its tag. Zero is a plain
                        // acknowledgement.
                        if (*error != 0) refused_.emplace_back(tags_[i], -*error);
                    }
            });
        }
    }

    Socket& socket_;
    alignas(nlmsghdr) char buffer_[32768];
    size_t used_ = 0;
    std::vector<unsigned> seqs_;
    std::vector<size_t> tags_;
    std::vector<std::pair<size_t, int>> refused_;
};

// Only the family's 4 or 16 bytes go out, not the whole array; the kernel checks the length of
// address attributes.
void putAddress(nlmsghdr* header, uint16_t type, const Address& a) {
    mnl_attr_put(header, type, a.size(), a.bytes);
}

// Our mark on the routes and rules we add (a number iproute2 names no maker for): a removal names
// it, so the kernel never takes a route of the same prefix someone else made.
constexpr unsigned char kProtocol = 86;
// Just ahead of the main table's own rule (32766), after any the member set.
constexpr uint32_t kMainRulePriority = 32760;
// Rules are consulted from the lowest number up, so this one is asked after the main table's
// routes at 32760 and before the main table's own rule at 32766. changeText() spells both numbers
// out and has to be changed along with them.
constexpr uint32_t kTunnelRulePriority = 32761;
// The highest metric there is.
constexpr uint32_t kLastMetric = 0xffffffff;

// The member's own routes first (all but a default), then the tunnel's table for every packet but
// those of the exempt user's sockets.
void queueRules(Batch& batch, const AppliedNetwork::Change& c, bool adding, size_t tag) {
    // Two requests under one tag, which is why putBack() counts two for a rule. The main-table
    // rule goes first, so when the tunnel rule starts to act the member's more specific routes
    // already come ahead of it.
    for (const bool tunnel : {false, true}) {
        auto* h = batch.next(adding ? RTM_NEWRULE : RTM_DELRULE, adding ? NLM_F_CREATE | NLM_F_EXCL : 0);
        auto* rule = static_cast<fib_rule_hdr*>(mnl_nlmsg_put_extra_header(h, sizeof(fib_rule_hdr)));
        rule->family = c.ipv6 ? AF_INET6 : AF_INET;
        rule->action = FR_ACT_TO_TBL;
        // The header's table field has 8 bits; the real number always travels in FRA_TABLE below.
        rule->table = tunnel ? RT_TABLE_UNSPEC : RT_TABLE_MAIN;
        mnl_attr_put_u32(h, FRA_PRIORITY, tunnel ? kTunnelRulePriority : kMainRulePriority);
        mnl_attr_put_u32(h, FRA_TABLE, tunnel ? kTunnelTable : RT_TABLE_MAIN);
        mnl_attr_put_u8(h, FRA_PROTOCOL, kProtocol);
        if (!tunnel) mnl_attr_put_u32(h, FRA_SUPPRESS_PREFIXLEN, 0);
        if (tunnel && c.exempt) {
            // The range holds exactly one user id, and the inversion makes the rule match
            // everything outside it. Without an exempt user neither is set and the rule matches
            // every packet.
            rule->flags = FIB_RULE_INVERT;
            const fib_rule_uid_range range{*c.exempt, *c.exempt};
            mnl_attr_put(h, FRA_UID_RANGE, sizeof range, &range);
        }
        batch.done(h, tag);
    }
}

// Queues the request for one change; false when its device is gone (removal only).
// `replace`: a route of the same key there (another program's in its place) gives way to ours.
bool queue(Batch& batch, const AppliedNetwork::Change& c, const std::optional<std::string>& gateway,
           bool adding, size_t tag, bool replace = false) {
    // With NLM_F_EXCL an object of the same key is refused with EEXIST; with NLM_F_REPLACE a route
    // of that key is overwritten and no EEXIST comes back. Removals do not use these flags.
    const uint16_t making = NLM_F_CREATE | (replace ? NLM_F_REPLACE : NLM_F_EXCL);
    if (c.kind == AppliedNetwork::Change::Kind::rule) {
        queueRules(batch, c, adding, tag);
        return true;
    }
    // These two kinds name no device, so they are handled ahead of the device lookup and can be
    // added or removed whether or not the tunnel's device exists.
    if (c.kind == AppliedNetwork::Change::Kind::exclusion ||
        c.kind == AppliedNetwork::Change::Kind::unreachable) {
        const bool thrown = c.kind == AppliedNetwork::Change::Kind::exclusion;
        // Parsed before next() is called: an invalid prefix throws while the batch is still whole,
        // and putBack() can note the failure and go on with the next change.
        const auto [address, length] = parsePrefix(c.prefix, c.ipv6);
        auto* h = batch.next(adding ? RTM_NEWROUTE : RTM_DELROUTE, adding ? making : 0);
        auto* rt = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(h, sizeof(rtmsg)));
        rt->rtm_family = static_cast<unsigned char>(address.family);
        rt->rtm_dst_len = static_cast<unsigned char>(length);
        rt->rtm_table = RT_TABLE_UNSPEC;
        rt->rtm_protocol = kProtocol;
        // A throw route ends the lookup in this table and lets the following rules decide, so the
        // excluded prefix leaves the tunnel. An unreachable route ends the whole lookup with an
        // error, so the packet goes nowhere.
        rt->rtm_type = thrown ? RTN_THROW : RTN_UNREACHABLE;
        // On removal, RT_SCOPE_NOWHERE stands for whatever scope the IPv4 route has; a real scope
        // would have to match.
        rt->rtm_scope = adding ? RT_SCOPE_UNIVERSE : RT_SCOPE_NOWHERE;
        // An exclusion goes into the tunnel's table even when mainTable is set, since a throw only
        // makes sense where a later rule can still take over.
        mnl_attr_put_u32(h, RTA_TABLE, c.mainTable && !thrown ? RT_TABLE_MAIN : kTunnelTable);
        // Behind every other route of the table: the tunnel's default wins while its device is there.
        if (!thrown) mnl_attr_put_u32(h, RTA_PRIORITY, kLastMetric);
        putAddress(h, RTA_DST, address);
        batch.done(h, tag);
        return true;
    }
    const unsigned index = if_nametoindex(c.device.c_str());
    // When a device goes, the kernel drops its addresses and routes with it, so a removal has
    // nothing left to ask for. An addition cannot do without the device; the throw comes before
    // anything is queued for this change.
    if (index == 0) {
        if (!adding) return false;
        throw std::runtime_error("cannot add " + changeText(c) + ": no such device");
    }
    const auto [address, length] = parsePrefix(c.prefix, c.ipv6);
    // Never replaces but when putting back: what is there already is refused with EEXIST and
    // stays as it is.
    const uint16_t create = adding ? making : 0;
    if (c.kind == AppliedNetwork::Change::Kind::address) {
        auto* h = batch.next(adding ? RTM_NEWADDR : RTM_DELADDR, create);
        auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(h, sizeof(ifaddrmsg)));
        ifa->ifa_family = static_cast<unsigned char>(address.family);
        ifa->ifa_prefixlen = static_cast<unsigned char>(length);
        ifa->ifa_scope = RT_SCOPE_UNIVERSE;
        ifa->ifa_index = index;
        putAddress(h, IFA_LOCAL, address);
        putAddress(h, IFA_ADDRESS, address);
        batch.done(h, tag);
        return true;
    }
    auto* h = batch.next(adding ? RTM_NEWROUTE : RTM_DELROUTE, create);
    auto* rt = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(h, sizeof(rtmsg)));
    rt->rtm_family = static_cast<unsigned char>(address.family);
    rt->rtm_dst_len = static_cast<unsigned char>(length);
    // The main table's number fits the 8-bit field; the tunnel's table is named by the attribute
    // instead, with the field left unspecified.
    rt->rtm_table = c.tunnelTable ? RT_TABLE_UNSPEC : RT_TABLE_MAIN;
    if (c.tunnelTable) mnl_attr_put_u32(h, RTA_TABLE, kTunnelTable);
    rt->rtm_protocol = kProtocol;
    if (adding) {
        rt->rtm_type = RTN_UNICAST;
        // As `ip route` does: an IPv4 route straight onto a link is of link scope.
        rt->rtm_scope = gateway || c.ipv6 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    } else {
        // The type also stays 0 from the zeroed header, which a removal takes as any type.
        // Destination, device, table and kProtocol are what single the route out.
        rt->rtm_scope = RT_SCOPE_NOWHERE;
    }
    putAddress(h, RTA_DST, address);
    mnl_attr_put_u32(h, RTA_OIF, index);
    // remove() and both forms of putBack() pass no gateway; only add() may bring one.
    if (gateway) putAddress(h, RTA_GATEWAY, parseAddress(*gateway, c.ipv6));
    batch.done(h, tag);
    return true;
}

// The text is inet_ntop's standard form, so two equal networks give equal strings and can be
// compared or used as map keys, provided the host bits were cleared first.
std::string prefixText(const Address& address, int length) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.family, address.bytes, text, sizeof text);
    return std::string(text) + "/" + std::to_string(length);
}

Address masked(Address address, int length) {
    for (size_t i = 0; i < address.size(); ++i) {
        const int bits = std::clamp(length - static_cast<int>(i) * 8, 0, 8);
        address.bytes[i] &= static_cast<unsigned char>(0xff00 >> bits);
    }
    return address;
}

// Sends a dump request of `type` for `family` and hands each answer to `visit`.
void dumpAll(uint16_t type, int family, const std::function<void(const nlmsghdr*)>& visit) {
    Socket socket;
    alignas(nlmsghdr) char buffer[MNL_SOCKET_BUFFER_SIZE];
    auto* h = mnl_nlmsg_put_header(buffer);
    h->nlmsg_type = type;
    h->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    h->nlmsg_seq = socket.nextSeq();
    // rtmsg and fib_rule_hdr both start with the family.
    auto* request = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(h, sizeof(rtmsg)));
    // ifaddrmsg starts with the family as well, so localAddresses() can use the same request form.
    request->rtm_family = static_cast<unsigned char>(family);
    if (mnl_socket_sendto(socket.get(), h, h->nlmsg_len) < 0)
        throw std::runtime_error(std::string("cannot talk to rtnetlink: ") + std::strerror(errno));
    // Copied out now, because the header lies in the buffer that the first answer overwrites.
    const unsigned sequence = h->nlmsg_seq;
    const unsigned portId = socket.portId();
    for (bool done = false; !done;) {
        const ssize_t n = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::runtime_error(std::string("cannot read from rtnetlink: ") + std::strerror(errno));
        int failure = 0;
        rtnl::forEachMessage(buffer, static_cast<size_t>(n), [&](const nlmsghdr* message) {
            // Port or sequence 0 is let through; any other value has to be ours, or the answer
            // belongs to a different exchange and the dump is given up with EPROTO.
            if ((message->nlmsg_pid != 0 && message->nlmsg_pid != portId) ||
                (message->nlmsg_seq != 0 && message->nlmsg_seq != sequence))
                failure = EPROTO;
            else if (message->nlmsg_flags & NLM_F_DUMP_INTR)
                failure = EINTR; // the tables changed while read: what came is not whole
            else if (message->nlmsg_type == NLMSG_DONE)
                done = true;
            else if (message->nlmsg_type == NLMSG_ERROR) {
                const auto error = rtnl::readError(message);
                // An error message too malformed to read becomes EBADMSG. A code of 0 is an
                // acknowledgement and ends the dump like NLMSG_DONE; otherwise the sign is dropped
                // for strerror.
                failure = !error ? EBADMSG : *error < 0 ? -*error : *error;
                done = failure == 0;
            } else if (message->nlmsg_type >= NLMSG_MIN_TYPE)
                visit(message);
            // Stops at the end or at the first failure, so nothing behind either reaches `visit`.
            // The failure is thrown outside the callback, once the walk is over.
            return !done && failure == 0;
        });
        if (failure != 0)
            throw std::runtime_error(std::string("cannot read the routing rules and tables: ") +
                                     std::strerror(failure));
    }
}

// Calls `visit` with each attribute of `message` after its `extra` header.
template <typename Visit> void eachAttribute(const nlmsghdr* message, size_t extra, Visit visit) {
    // `extra` has to be the size of the header that really follows nlmsghdr (rtmsg, fib_rule_hdr
    // or ifaddrmsg): with another size the walk would start in the middle of a header or
    // attribute.
    const auto* attribute = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, extra));
    const auto* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
    // The bytes left are worked out anew each round; the walk ends at the first attribute that
    // does not fit into them, so a cut-off message is never read past its end.
    while (mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)))) {
        visit(attribute);
        attribute = mnl_attr_next(attribute);
    }
}

// The table a route or rule names: its attribute where the header's 8 bits cannot hold it.
uint32_t tableOf(const nlmsghdr* message, bool rule) {
    const auto* rt = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    uint32_t table =
        rule ? static_cast<const fib_rule_hdr*>(mnl_nlmsg_get_payload(message))->table : rt->rtm_table;
    const uint16_t kind = rule ? uint16_t{FRA_TABLE} : uint16_t{RTA_TABLE};
    eachAttribute(message, rule ? sizeof(fib_rule_hdr) : sizeof(rtmsg), [&](const nlattr* attribute) {
        if (mnl_attr_get_type(attribute) == kind && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
            table = mnl_attr_get_u32(attribute);
    });
    return table;
}

std::string entryText(const nlmsghdr* message, bool rule) {
    const auto* rt = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    const bool ipv6 = rt->rtm_family == AF_INET6;
    const std::string family = ipv6 ? " (IPv6)" : " (IPv4)";
    const std::string table = std::to_string(tableOf(message, rule));
    if (rule) {
        uint32_t priority = 0;
        eachAttribute(message, sizeof(fib_rule_hdr), [&](const nlattr* attribute) {
            if (mnl_attr_get_type(attribute) == FRA_PRIORITY &&
                mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                priority = mnl_attr_get_u32(attribute);
        });
        return "rule " + std::to_string(priority) + " to table " + table + family;
    }
    Address destination;
    destination.family = ipv6 ? AF_INET6 : AF_INET;
    std::string device;
    eachAttribute(message, sizeof(rtmsg), [&](const nlattr* attribute) {
        if (mnl_attr_get_type(attribute) == RTA_DST &&
            mnl_attr_get_payload_len(attribute) == destination.size())
            std::memcpy(destination.bytes, mnl_attr_get_payload(attribute), destination.size());
        char name[IF_NAMESIZE] = {};
        if (mnl_attr_get_type(attribute) == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0 &&
            if_indextoname(mnl_attr_get_u32(attribute), name))
            device = std::string(" dev ") + name;
    });
    return "route " + prefixText(destination, rt->rtm_dst_len) + device + " in table " + table;
}

// Queues `entry` as the kernel listed it, to be made again (or, `removing`, taken out); a route
// made again bears our mark. The kernel's own bookkeeping (a route's cache info) is left out.
bool queueEntry(Batch& batch, const KernelEntry& entry, bool removing, size_t tag) {
    const auto* source = reinterpret_cast<const nlmsghdr*>(entry.message.data());
    const bool rule = source->nlmsg_type == RTM_NEWRULE;
    const size_t extra = rule ? sizeof(fib_rule_hdr) : sizeof(rtmsg);
    // Checked before next(), so false means nothing was queued. The copy holds no more than its
    // source did, so 240 bytes here stay within kMessageRoom.
    if (entry.message.size() < sizeof(nlmsghdr) + extra || entry.message.size() > 240) return false;
    const uint16_t type =
        rule ? (removing ? RTM_DELRULE : RTM_NEWRULE) : (removing ? RTM_DELROUTE : RTM_NEWROUTE);
    auto* h = batch.next(type, removing ? 0 : NLM_F_CREATE | NLM_F_EXCL);
    auto* header = mnl_nlmsg_put_extra_header(h, extra);
    // The fixed header goes over whole, with table, type, scope and prefix length.
    std::memcpy(header, mnl_nlmsg_get_payload(source), extra);
    // Not when removing: the kernel compares the protocol, so another program's route has to be
    // named with that program's own number to be found.
    if (!rule && !removing) static_cast<rtmsg*>(header)->rtm_protocol = kProtocol;
    eachAttribute(source, extra, [&](const nlattr* attribute) {
        const uint16_t kind = mnl_attr_get_type(attribute);
        if (!rule && (kind == RTA_CACHEINFO || kind == RTA_EXPIRES)) return;
        mnl_attr_put(h, kind, mnl_attr_get_payload_len(attribute), mnl_attr_get_payload(attribute));
    });
    batch.done(h, tag);
    return true;
}

} // namespace

// Decodes a kept message into comparable values: table number, normal prefix, device name,
// addresses as text. It throws for anything but a complete RTM_NEWRULE or RTM_NEWROUTE message, so
// callers that feed it from a dump filter by type and length first.
EntryFacts factsOf(const KernelEntry& entry) {
    const auto* message = reinterpret_cast<const nlmsghdr*>(entry.message.data());
    EntryFacts facts;
    // The size is tested first, so nlmsg_len is read only when there is a whole header to read it
    // from. The string has to be exactly one message long, with no padding behind it.
    if (entry.message.size() < sizeof(nlmsghdr) || message->nlmsg_len != entry.message.size())
        throw std::runtime_error("not a rule or route");
    facts.rule = message->nlmsg_type == RTM_NEWRULE;
    const size_t extra = facts.rule ? sizeof(fib_rule_hdr) : sizeof(rtmsg);
    if ((!facts.rule && message->nlmsg_type != RTM_NEWROUTE) || message->nlmsg_len < NLMSG_LENGTH(extra))
        throw std::runtime_error("not a rule or route");
    const auto* rt = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
    facts.ipv6 = rt->rtm_family == AF_INET6;
    facts.table = tableOf(message, facts.rule);
    const size_t size = facts.ipv6 ? 16 : 4;
    const auto text = [&](const nlattr* attribute) {
        char out[INET6_ADDRSTRLEN] = {};
        inet_ntop(facts.ipv6 ? AF_INET6 : AF_INET, mnl_attr_get_payload(attribute), out, sizeof out);
        return std::string(out);
    };
    if (facts.rule) {
        // A rule has no protocol in its header; without the attribute it counts as 0, which is not
        // kProtocol.
        facts.protocol = 0;
        eachAttribute(message, extra, [&](const nlattr* attribute) {
            if (mnl_attr_get_type(attribute) == FRA_PRIORITY &&
                mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                facts.priority = mnl_attr_get_u32(attribute);
            if (mnl_attr_get_type(attribute) == FRA_PROTOCOL &&
                mnl_attr_validate(attribute, MNL_TYPE_U8) >= 0)
                facts.protocol = mnl_attr_get_u8(attribute);
        });
        return facts;
    }
    facts.type = rt->rtm_type;
    facts.protocol = rt->rtm_protocol;
    Address destination;
    destination.family = facts.ipv6 ? AF_INET6 : AF_INET;
    eachAttribute(message, extra, [&](const nlattr* attribute) {
        const uint16_t kind = mnl_attr_get_type(attribute);
        // An address attribute of another length than the family's is passed over, so neither the
        // copy nor inet_ntop reads beyond the payload.
        const bool address = mnl_attr_get_payload_len(attribute) == size;
        if (kind == RTA_DST && address) std::memcpy(destination.bytes, mnl_attr_get_payload(attribute), size);
        if (kind == RTA_PREFSRC && address) facts.source = text(attribute);
        if (kind == RTA_GATEWAY && address) facts.gateway = text(attribute);
        if (kind == RTA_PRIORITY && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
            facts.priority = mnl_attr_get_u32(attribute);
        char name[IF_NAMESIZE] = {};
        if (kind == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0 &&
            if_indextoname(mnl_attr_get_u32(attribute), name))
            facts.device = name;
    });
    // The length is capped at 32 or 128 before it is used for masking and text. The result has the
    // form normalPrefix() gives, which is what lets madeAs() compare strings.
    facts.prefix = prefixText(masked(destination, std::min<int>(rt->rtm_dst_len, static_cast<int>(size) * 8)),
                              std::min<int>(rt->rtm_dst_len, static_cast<int>(size) * 8));
    return facts;
}

bool prefixWithin(const std::string& inner, const std::string& outer, bool ipv6) {
    const auto [innerAddress, innerLength] = parsePrefix(inner, ipv6);
    const auto [outerAddress, outerLength] = parsePrefix(outer, ipv6);
    if (innerLength < outerLength) return false;
    const Address a = masked(innerAddress, outerLength);
    const Address b = masked(outerAddress, outerLength);
    return std::memcmp(a.bytes, b.bytes, a.size()) == 0;
}

std::string changeText(const AppliedNetwork::Change& c) {
    switch (c.kind) {
    case AppliedNetwork::Change::Kind::address:
        return "address " + c.prefix + " dev " + c.device;
    case AppliedNetwork::Change::Kind::exclusion:
        return "exclusion " + c.prefix + " from the tunnel's table";
    case AppliedNetwork::Change::Kind::rule:
        return std::string("the IPv") + (c.ipv6 ? "6" : "4") + " rules 32760 and 32761 to the tunnel's table";
    case AppliedNetwork::Change::Kind::unreachable:
        return "unreachable " + c.prefix + (c.mainTable ? " in the main table" : " in the tunnel's table");
    case AppliedNetwork::Change::Kind::route:
        break;
    }
    return "route " + c.prefix + " dev " + c.device + (c.tunnelTable ? " in the tunnel's table" : "");
}

// Asks the kernel which way it would send a packet to one address, with all rules and tables
// applied. Anything short of a route with a device that still has a name gives nullopt; only an
// invalid address, or a socket that cannot be opened, throws.
std::optional<RouteVia> RtnetlinkRoutingTable::routeTo(const std::string& text, bool ipv6) {
    const Address address = parseAddress(text, ipv6);
    Socket socket;
    alignas(nlmsghdr) char buffer[MNL_SOCKET_BUFFER_SIZE];
    auto* h = mnl_nlmsg_put_header(buffer);
    h->nlmsg_type = RTM_GETROUTE;
    h->nlmsg_flags = NLM_F_REQUEST;
    h->nlmsg_seq = socket.nextSeq();
    auto* rt = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(h, sizeof(rtmsg)));
    rt->rtm_family = static_cast<unsigned char>(address.family);
    // The full length, 32 or 128, as the question is about one host. Without NLM_F_DUMP a single
    // answer comes back.
    rt->rtm_dst_len = static_cast<unsigned char>(address.size() * 8);
    putAddress(h, RTA_DST, address);
    if (mnl_socket_sendto(socket.get(), h, h->nlmsg_len) < 0) return std::nullopt;
    const ssize_t n = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    const nlmsghdr* answer = nullptr;
    rtnl::forEachMessage(buffer, static_cast<size_t>(n), [&](const nlmsghdr* message) {
        answer = message;
        return false; // the one answer
    });
    // With no route to the address the kernel answers with an error message instead, which ends
    // here as nullopt.
    if (!answer || answer->nlmsg_type != RTM_NEWROUTE || answer->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;

    // What the attribute callback fills in. libmnl takes a plain function pointer, so the lambda
    // cannot capture anything; the expected address length has to travel in here too. `gateway`
    // points into `buffer` and lives as long as it.
    struct Found {
        const nlattr* gateway = nullptr;
        uint32_t device = 0;
        size_t size = 0;
    } found;
    found.size = address.size();
    mnl_attr_parse(
        answer, sizeof(rtmsg),
        [](const nlattr* attribute, void* data) {
            auto* f = static_cast<Found*>(data);
            if (mnl_attr_get_type(attribute) == RTA_GATEWAY && mnl_attr_get_payload_len(attribute) == f->size)
                f->gateway = attribute;
            if (mnl_attr_get_type(attribute) == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                f->device = mnl_attr_get_u32(attribute);
            return MNL_CB_OK;
        },
        &found);
    char name[IF_NAMESIZE] = {};
    if (found.device == 0 || !if_indextoname(found.device, name)) return std::nullopt;
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(answer));
    // The last value is false when the kernel has a device but does not forward in the ordinary
    // way, as for an address of this host itself (a local route).
    RouteVia via{std::nullopt, name, route->rtm_type == RTN_UNICAST};
    if (found.gateway) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(address.family, mnl_attr_get_payload(found.gateway), text, sizeof text);
        via.gateway = text;
    }
    return via;
}

std::string normalPrefix(const std::string& prefix, bool ipv6) {
    const auto [address, length] = parsePrefix(prefix, ipv6);
    return prefixText(masked(address, length), length);
}

std::set<std::string> RtnetlinkRoutingTable::routedPrefixes(bool ipv6) {
    return prefixesIn(RT_TABLE_MAIN, ipv6);
}

std::set<std::string> RtnetlinkRoutingTable::tunnelTablePrefixes(bool ipv6) {
    return prefixesIn(kTunnelTable, ipv6);
}

// Route type and maker play no part: throw and unreachable routes count as well. Prefixes that
// occur more than once, with different metrics say, appear once in the set.
std::set<std::string> RtnetlinkRoutingTable::prefixesIn(uint32_t table, bool ipv6) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    std::set<std::string> prefixes;
    dumpAll(RTM_GETROUTE, family, [&](const nlmsghdr* message) {
        const auto* rt = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message));
        if (rt->rtm_family != family) return;
        uint32_t in = rt->rtm_table;
        const nlattr* destination = nullptr;
        eachAttribute(message, sizeof(rtmsg), [&](const nlattr* attribute) {
            if (mnl_attr_get_type(attribute) == RTA_TABLE && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
                in = mnl_attr_get_u32(attribute);
            if (mnl_attr_get_type(attribute) == RTA_DST) destination = attribute;
        });
        // The dump covers all tables of the family, so the choice is made here, by the attribute
        // where there is one.
        if (in != table) return;
        Address address;
        address.family = family;
        if (destination) {
            if (mnl_attr_get_payload_len(destination) != address.size()) return;
            std::memcpy(address.bytes, mnl_attr_get_payload(destination), address.size());
        }
        prefixes.insert(prefixText(masked(address, rt->rtm_dst_len), rt->rtm_dst_len));
    });
    return prefixes;
}

// Brings the device up and makes the additions, in that order. Returns the indexes of those
// refused because the object was there already, so the caller can tell them from what it made
// itself. Any other refusal throws, and a throw undoes nothing: requests the kernel has taken stay
// in force.
std::vector<size_t> RtnetlinkRoutingTable::add(const std::optional<LinkUp>& link,
                                               const std::vector<Addition>& additions) {
    Socket socket;
    Batch batch(socket);
    // A tag no index into `additions` can equal.
    constexpr size_t kLink = ~size_t{0};
    if (link) {
        // The request for the link is queued ahead of the rest because routes over a device are
        // refused while it is down; the kernel handles the requests of a batch in order.
        const unsigned index = if_nametoindex(link->device.c_str());
        if (index == 0) throw std::runtime_error("cannot bring up " + link->device + ": no such device");
        auto* h = batch.next(RTM_NEWLINK, 0);
        auto* ifi = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(h, sizeof(ifinfomsg)));
        ifi->ifi_family = AF_UNSPEC;
        ifi->ifi_index = static_cast<int>(index);
        ifi->ifi_flags = IFF_UP;
        // The mask of flags to change: only IFF_UP is touched, the device's other flags stay.
        ifi->ifi_change = IFF_UP;
        if (link->mtu) mnl_attr_put_u32(h, IFLA_MTU, static_cast<uint32_t>(*link->mtu));
        batch.done(h, kLink);
    }
    for (size_t i = 0; i < additions.size(); ++i)
        queue(batch, additions[i].change, additions[i].gateway, true, i);
    std::vector<size_t> existing;
    for (const auto& [tag, error] : batch.flush()) {
        if (tag != kLink && error == EEXIST) {
            existing.push_back(tag);
            continue;
        }
        const std::string what =
            tag == kLink ? "bring up " + link->device : "add " + changeText(additions[tag].change);
        throw std::runtime_error("cannot " + what + ": " + std::strerror(error));
    }
    return existing;
}

// Changes whose device is gone are skipped by queue(). No outcome is reported, so calling it again
// for the same changes does no harm.
void RtnetlinkRoutingTable::remove(const std::vector<AppliedNetwork::Change>& changes) {
    Socket socket;
    Batch batch(socket);
    for (size_t i = 0; i < changes.size(); ++i)
        queue(batch, changes[i], std::nullopt, false, i);
    batch.flush(); // refusals mean it is gone already
}

// The plain form for a table that cannot compare: asks add() for everything again and relies on
// what is still there being left alone. It tells nothing about what was made, and a refusal comes
// as add()'s exception instead of an entry in `failed`.
PutBack RoutingTable::putBack(const std::vector<AppliedNetwork::Change>& changes) {
    std::vector<Addition> additions;
    for (const auto& change : changes)
        additions.push_back({change, std::nullopt});
    add(std::nullopt, additions);
    return {};
}

namespace {
// What a batch of put-backs found, from the count of requests sent for each and their refusals.
PutBack settle(const std::map<size_t, int>& sent, const std::vector<std::pair<size_t, int>>& refused,
               PutBack result) {
    // Counted per tag, because a rule is two requests. Both refused with EEXIST gives 2 of 2, so
    // nothing was gone and the rule is not mentioned; one refused gives 1 < 2, so the other was
    // made anew and the change counts as made. Any other error puts the change under `failed`,
    // with the first such error as the reason.
    std::map<size_t, int> there;
    std::map<size_t, int> error;
    for (const auto& [tag, code] : refused) {
        if (code == EEXIST)
            ++there[tag];
        else
            error.emplace(tag, code);
    }
    for (const auto& [tag, count] : sent) {
        if (const auto it = error.find(tag); it != error.end())
            result.failed.emplace_back(tag, std::strerror(it->second));
        else if (there[tag] < count)
            result.made.push_back(tag);
    }
    return result;
}
} // namespace

namespace {
// The kinds that live in a routing table and can be found in a route dump. Addresses and rules are
// not compared that way; for them EEXIST tells that they are still there.
bool routeKind(const AppliedNetwork::Change& c) {
    return c.kind != AppliedNetwork::Change::Kind::address && c.kind != AppliedNetwork::Change::Kind::rule;
}

// Whether the kernel's route `route` is `c` as we make it; `prefix`: c's, as normalPrefix() writes it.
bool madeAs(const AppliedNetwork::Change& c, const std::string& prefix, const EntryFacts& route) {
    using Kind = AppliedNetwork::Change::Kind;
    // The mark is part of the test: a route alike in all else but made by another program is not
    // ours, since a removal by kProtocol would not find it.
    if (route.rule || route.ipv6 != c.ipv6 || route.protocol != kProtocol || route.prefix != prefix)
        return false;
    switch (c.kind) {
    case Kind::exclusion:
        return route.table == kTunnelTable && route.type == RTN_THROW;
    case Kind::unreachable:
        return route.table == (c.mainTable ? RT_TABLE_MAIN : kTunnelTable) && route.type == RTN_UNREACHABLE &&
               route.priority == kLastMetric;
    case Kind::route:
        // Put-backs are queued without a gateway, so a route that has one is somebody else's way
        // to the same prefix.
        return route.table == (c.tunnelTable ? kTunnelTable : RT_TABLE_MAIN) && route.type == RTN_UNICAST &&
               route.device == c.device && route.gateway.empty();
    default:
        return false;
    }
}
} // namespace

// Works in three steps: dump and compare the routes, take strangers out of the tunnel's table,
// then make again what is not there. One change that cannot be made goes to `failed` and does not
// stop the others; a dump that fails throws before anything is changed.
PutBack RtnetlinkRoutingTable::putBack(const std::vector<AppliedNetwork::Change>& changes) {
    PutBack result;
    // What the kernel has in the tables ours live in, compared with what we made: a route another
    // program put in place of ours (same key, another way) is no route of ours.
    std::vector<KernelEntry> routes;
    std::vector<EntryFacts> facts;
    // With no route among the changes there is no dump, `routes` stays empty, and the tunnel's
    // table is left as it is.
    if (std::any_of(changes.begin(), changes.end(), routeKind))
        for (const int family : {AF_INET, AF_INET6})
            dumpAll(RTM_GETROUTE, family, [&](const nlmsghdr* message) {
                if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                    return;
                const uint32_t table = tableOf(message, false);
                if (table != kTunnelTable && table != RT_TABLE_MAIN) return;
                // The bytes are copied, since the dump reuses its buffer for the next answer.
                KernelEntry entry{std::string(reinterpret_cast<const char*>(message), message->nlmsg_len),
                                  entryText(message, false)};
                // Pushed together with the entry, so facts[j] describes routes[j] in every loop
                // below.
                facts.push_back(factsOf(entry));
                routes.push_back(std::move(entry));
            });
    // By family and prefix: a server's thousands of routes cost each pass no more than their count.
    std::map<std::pair<bool, std::string>, std::vector<size_t>> byPrefix;
    for (size_t j = 0; j < routes.size(); ++j)
        byPrefix[{facts[j].ipv6, facts[j].prefix}].push_back(j);
    std::vector<bool> ours(routes.size(), false);
    std::vector<bool> there(changes.size(), false);
    for (size_t i = 0; i < changes.size(); ++i) {
        if (!routeKind(changes[i])) continue;
        const std::string prefix = normalPrefix(changes[i].prefix, changes[i].ipv6);
        const auto candidates = byPrefix.find({changes[i].ipv6, prefix});
        if (candidates == byPrefix.end()) continue;
        // Goes on after a match: each kernel route that fits the change is marked as ours, or the
        // step below would take it out.
        for (const size_t j : candidates->second)
            if (madeAs(changes[i], prefix, facts[j])) {
                there[i] = true;
                ours[j] = true;
            }
    }
    Socket socket;
    {
        // The tunnel's table is ours: whatever else is in it would carry the member's traffic.
        Batch batch(socket);
        // Only the tunnel's table is cleared of strangers; other programs' routes in the main
        // table stay. queueEntry() stands last in the condition, so it queues only what passed the
        // other tests.
        for (size_t j = 0; j < routes.size(); ++j)
            if (facts[j].table == kTunnelTable && !ours[j] && queueEntry(batch, routes[j], true, j))
                result.removed.push_back(routes[j].description);
        // Sent before anything is added, so a stranger is out of the table when our own routes go
        // in.
        batch.flush(); // one gone meanwhile is no error
    }
    Batch batch(socket);
    std::map<size_t, int> sent;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (there[i]) continue;
        try {
            const bool route = routeKind(changes[i]);
            // A route takes the place of another program's route of the same key. Addresses and
            // rules go out with NLM_F_EXCL, and settle() reads their EEXIST as still in place.
            queue(batch, changes[i], std::nullopt, true, i, route);
            sent[i] = changes[i].kind == AppliedNetwork::Change::Kind::rule ? 2 : 1;
        } catch (const std::runtime_error& error) {
            // Raised while queueing, mostly because the device is gone. The index is not in
            // `sent`, so settle() does not report it a second time.
            result.failed.emplace_back(i, error.what());
        }
    }
    return settle(sent, batch.flush(), std::move(result));
}

// The rules that lead to the table and the routes in it, of both families, as raw copies with a
// text for each. Rules come first and the kernel's order is kept within each dump.
std::vector<KernelEntry> RtnetlinkRoutingTable::entriesOf(uint32_t table) {
    std::vector<KernelEntry> entries;
    for (const bool rule : {true, false})
        for (const int family : {AF_INET, AF_INET6})
            dumpAll(rule ? RTM_GETRULE : RTM_GETROUTE, family, [&](const nlmsghdr* message) {
                if (message->nlmsg_type != (rule ? RTM_NEWRULE : RTM_NEWROUTE) ||
                    message->nlmsg_len < sizeof(nlmsghdr) + (rule ? sizeof(fib_rule_hdr) : sizeof(rtmsg)))
                    return;
                if (tableOf(message, rule) != table) return;
                entries.push_back({std::string(reinterpret_cast<const char*>(message), message->nlmsg_len),
                                   entryText(message, rule)});
            });
    return entries;
}

// Makes kept entries again from their raw messages. An entry that is there already is refused with
// EEXIST and appears in neither list; indexes in the result are positions in `entries`.
PutBack RtnetlinkRoutingTable::putBackEntries(const std::vector<KernelEntry>& entries) {
    Socket socket;
    Batch batch(socket);
    PutBack result;
    std::map<size_t, int> sent;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (queueEntry(batch, entries[i], false, i))
            sent[i] = 1;
        else
            result.failed.emplace_back(i, "not a rule or route this can make");
    }
    return settle(sent, batch.flush(), std::move(result));
}

// Builds a rule in the form a dump would list it, without sending anything, so it can be handed to
// putBackEntries() like an entry read from the kernel.
KernelEntry RtnetlinkRoutingTable::lookupRule(uint32_t table, uint32_t priority, bool ipv6) {
    alignas(nlmsghdr) char buffer[256] = {};
    auto* h = mnl_nlmsg_put_header(buffer);
    h->nlmsg_type = RTM_NEWRULE;
    auto* rule = static_cast<fib_rule_hdr*>(mnl_nlmsg_put_extra_header(h, sizeof(fib_rule_hdr)));
    rule->family = ipv6 ? AF_INET6 : AF_INET;
    rule->action = FR_ACT_TO_TBL;
    // A number such as 254 goes into the header as well; from 256 on the header says unspecified
    // and FRA_TABLE alone carries it.
    rule->table =
        table < 256 ? static_cast<unsigned char>(table) : static_cast<unsigned char>(RT_TABLE_UNSPEC);
    mnl_attr_put_u32(h, FRA_PRIORITY, priority);
    mnl_attr_put_u32(h, FRA_TABLE, table);
    // Cut to nlmsg_len, because factsOf() accepts only a string exactly as long as its message.
    return {std::string(buffer, h->nlmsg_len), entryText(h, true)};
}

std::set<std::string> RtnetlinkRoutingTable::localAddresses() {
    std::set<std::string> addresses;
    for (const int family : {AF_INET, AF_INET6})
        dumpAll(RTM_GETADDR, family, [&](const nlmsghdr* message) {
            if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
                return;
            const auto* ifa = static_cast<const ifaddrmsg*>(mnl_nlmsg_get_payload(message));
            const size_t size = ifa->ifa_family == AF_INET6 ? 16 : 4;
            eachAttribute(message, sizeof(ifaddrmsg), [&](const nlattr* attribute) {
                const uint16_t kind = mnl_attr_get_type(attribute);
                // Both attributes are taken: IPv4 gives the interface's own address in IFA_LOCAL,
                // while IPv6 commonly has only IFA_ADDRESS. Where both hold the same address the
                // set keeps one.
                if ((kind != IFA_LOCAL && kind != IFA_ADDRESS) || mnl_attr_get_payload_len(attribute) != size)
                    return;
                char text[INET6_ADDRSTRLEN] = {};
                inet_ntop(ifa->ifa_family, mnl_attr_get_payload(attribute), text, sizeof text);
                addresses.insert(text);
            });
        });
    return addresses;
}

// Takes out the routes of `table` that bear kProtocol, whoever recorded them, and leaves other
// programs' routes alone. Needs no list of changes, as the mark in the kernel is enough to find
// them.
void RtnetlinkRoutingTable::removeMarkedRoutes(uint32_t table) {
    std::vector<KernelEntry> marked;
    for (auto& entry : entriesOf(table)) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(entry.message.data());
        // entriesOf() lists rules too; the type is checked before the payload is read as rtmsg,
        // and rules stay.
        if (message->nlmsg_type == RTM_NEWROUTE &&
            static_cast<const rtmsg*>(mnl_nlmsg_get_payload(message))->rtm_protocol == kProtocol)
            marked.push_back(std::move(entry));
    }
    Socket socket;
    Batch batch(socket);
    for (size_t i = 0; i < marked.size(); ++i)
        queueEntry(batch, marked[i], true, i);
    batch.flush(); // one gone already is no error
}

} // namespace vorka::net
