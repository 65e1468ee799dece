/*
 * Decodes two kinds of kernel netlink messages: rtnetlink addresses into subnet prefixes, and
 * nf_tables events into a yes or no on whether someone else changed the given tables. Both
 * decoders walk messages and then attributes through the same two helpers. The address side keeps
 * no state between calls, while the nf_tables side carries an open transaction from one read to
 * the next, so datagrams must be handed to it in the order they arrive. A separate socket program
 * applies the address decoder's scope rules in the kernel.
 */
#include "platform/net/NetlinkNews.h"

#include "platform/net/RtnetlinkMessages.h"
#include "platform/net/SocketFilter.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string>
#include <unistd.h>

namespace vorka::net {

namespace {

// The kernel names the thread that committed a transaction, not its process: every thread of
// `process` is that process.
bool threadOf(int process, int pid) {
    if (pid == process) return true;
    if (pid <= 0 || process <= 0) return false;
    const std::string task = "/proc/" + std::to_string(process) + "/task/" + std::to_string(pid);
    // The proc directory lists the process's threads by ID, so the entry's existence is the
    // answer; any failure to look counts as not ours.
    return ::access(task.c_str(), F_OK) == 0;
}

// Netlink's messages, walked by the one checked walker, each handed on with its body; the body's
// attributes checked against what is left before each is read.
template <typename Visit> void eachMessage(const void* data, std::size_t size, Visit visit) {
    rtnl::forEachMessage(data, size, [&](const nlmsghdr* message) {
        // Copied: these readers take bytes at any alignment.
        nlmsghdr header;
        std::memcpy(&header, message, sizeof header);
        visit(header, reinterpret_cast<const unsigned char*>(message) + sizeof header,
              header.nlmsg_len - sizeof header);
    });
}

template <typename Visit> void eachAttribute(const unsigned char* at, std::size_t size, Visit visit) {
    while (size >= sizeof(nlattr)) {
        nlattr attribute;
        std::memcpy(&attribute, at, sizeof attribute);
        // A length below the header's would make the value size wrap around, and one above what is
        // left would read past the end; either ends the walk.
        if (attribute.nla_len < sizeof attribute || attribute.nla_len > size) return;
        visit(attribute.nla_type & NLA_TYPE_MASK, at + sizeof attribute,
              attribute.nla_len - sizeof attribute);
        // Attributes start on 4-byte boundaries: a length of 10 moves on by 12. The last one may
        // come without its padding, so a step reaching the end stops here, before the unsigned
        // size could wrap.
        const std::size_t step = NLA_ALIGN(attribute.nla_len);
        if (step >= size) return;
        at += step;
        size -= step;
    }
}

} // namespace

std::vector<LinkPrefix> linkPrefixes(const void* data, std::size_t size) {
    std::vector<LinkPrefix> out;
    eachMessage(data, size, [&](const nlmsghdr& header, const unsigned char* body, std::size_t length) {
        if (header.nlmsg_type != RTM_NEWADDR || length < sizeof(ifaddrmsg)) return;
        ifaddrmsg message;
        std::memcpy(&message, body, sizeof message);
        const bool ipv6 = message.ifa_family == AF_INET6;
        // Link-local IPv6 (fe80::/10) is let out whole anyway: one less to follow.
        if ((message.ifa_family != AF_INET && !ipv6) || message.ifa_scope == RT_SCOPE_HOST ||
            (ipv6 && message.ifa_scope == RT_SCOPE_LINK))
            return;
        const std::size_t bytes = ipv6 ? 16 : 4;
        // The upper bound also keeps the host-bit loop and the written prefix within the family's
        // width, 32 or 128 bits.
        if (message.ifa_prefixlen == 0 || message.ifa_prefixlen > bytes * 8) return;
        unsigned char address[16] = {};
        bool found = false;
        eachAttribute(body + NLMSG_ALIGN(sizeof message),
                      length > NLMSG_ALIGN(sizeof message) ? length - NLMSG_ALIGN(sizeof message) : 0,
                      [&](unsigned type, const unsigned char* value, std::size_t valueSize) {
                          // The subnet's side: the peer's on a point-to-point link.
                          if (type != IFA_ADDRESS || valueSize != bytes) return;
                          std::memcpy(address, value, bytes);
                          found = true;
                      });
        if (!found) return;
        for (std::size_t bit = message.ifa_prefixlen; bit < bytes * 8; ++bit)
            address[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
        char text[INET6_ADDRSTRLEN] = {};
        if (!inet_ntop(message.ifa_family, address, text, sizeof text)) return;
        LinkPrefix prefix{message.ifa_index, ipv6,
                          std::string(text) + "/" + std::to_string(message.ifa_prefixlen)};
        // Repeats stay in: two addresses of one link in the same subnet give two equal entries.
        out.push_back(std::move(prefix));
    });
    return out;
}

std::vector<sock_filter> linkPrefixFilter() {
    static_assert(sizeof(nlmsghdr) == 16 && sizeof(ifaddrmsg) == 8);
    // Offsets from the start of the datagram: the family is the first byte after the 16-byte
    // header, the scope the fourth. The assertion above ties them to the structures' sizes.
    constexpr uint32_t kFamily = 16, kScope = 19;
    SocketFilter f;
    const auto kept = f.label();
    f.loadLength();
    // Too short to hold both bytes, a message is let through, leaving it to the reader to skip.
    f.acceptIfBelow(sizeof(nlmsghdr) + sizeof(ifaddrmsg));
    f.loadByte(kScope);
    f.dropIf(RT_SCOPE_HOST);
    // Only link scope needs the family looked at: an IPv4 link-scope address is kept, an IPv6 one
    // dropped. The message type is not tested, so removals of kept addresses pass too.
    f.goToUnless(RT_SCOPE_LINK, kept);
    f.loadByte(kFamily);
    f.dropIf(AF_INET6);
    f.place(kept);
    f.accept();
    return *f.program();
}

// Object messages only set touched_; the verdict waits for the generation message. A rule in one
// of our tables makes this call return false, and the generation message in a later datagram,
// naming another process, then returns true.
bool NftablesNews::read(const void* data, std::size_t size) {
    bool news = false;
    eachMessage(data, size, [&](const nlmsghdr& header, const unsigned char* body, std::size_t length) {
        if (NFNL_SUBSYS_ID(header.nlmsg_type) != NFNL_SUBSYS_NFTABLES || length < sizeof(nfgenmsg)) return;
        nfgenmsg message;
        std::memcpy(&message, body, sizeof message);
        const unsigned char* attributes = body + NLMSG_ALIGN(sizeof message);
        const std::size_t left =
            length > NLMSG_ALIGN(sizeof message) ? length - NLMSG_ALIGN(sizeof message) : 0;
        // Handled before the family test below, so that a transaction is closed whatever family
        // its generation message carries.
        if (NFNL_MSG_TYPE(header.nlmsg_type) == NFT_MSG_NEWGEN) {
            // The transaction's end: ours, or one without a committer named, is no news.
            int pid = ownPid_;
            std::string name;
            eachAttribute(attributes, left,
                          [&](unsigned type, const unsigned char* value, std::size_t valueSize) {
                              if (type == NFTA_GEN_PROC_NAME) {
                                  name.assign(reinterpret_cast<const char*>(value), valueSize);
                                  // The name arrives with its terminating NUL, which would make it
                                  // differ from ownName_.
                                  if (const auto end = name.find('\0'); end != std::string::npos)
                                      name.resize(end);
                              }
                              if (type != NFTA_GEN_PROC_PID || valueSize != sizeof(std::uint32_t)) return;
                              std::uint32_t raw;
                              std::memcpy(&raw, value, sizeof raw);
                              // nf_tables sends its integers in network byte order.
                              pid = static_cast<int>(ntohl(raw));
                          });
            const bool ours = threadOf(ownPid_, pid) || (!ownName_.empty() && name == ownName_);
            // Accumulated, as one datagram may close several transactions: a later one of ours
            // must not hide an earlier foreign one.
            news = news || (touched_ && !ours);
            // Cleared whoever committed, or our own change would be blamed on the next committer.
            touched_ = false;
            return;
        }
        if (message.nfgen_family != NFPROTO_INET) return;
        // Every object's message names its table in its first attribute: a table's own name, or
        // the table a chain, rule, set or element belongs to.
        eachAttribute(attributes, left,
                      [&](unsigned type, const unsigned char* value, std::size_t valueSize) {
                          if (type != 1 || valueSize == 0) return;
                          std::string name(reinterpret_cast<const char*>(value), valueSize);
                          if (const auto end = name.find('\0'); end != std::string::npos) name.resize(end);
                          // Once set, it stays until the transaction closes, even if later objects
                          // belong to other tables.
                          touched_ = touched_ || tables_.count(name);
                      });
    });
    return news;
}

} // namespace vorka::net
