/*
 * Checks which rtnetlink messages the socket filters built by net::routingFilter and
 * net::linkPrefixFilter let the kernel deliver. The first test opens one plain and one filtered
 * netlink socket in a private namespace, runs an `ip` script, and compares what the filtered
 * socket received with what RoutingWatch::concerns picks out of the plain one's messages. The
 * other tests build messages by hand and send each through a local socket pair with the program
 * attached, so they need no root and reach malformed input that a real kernel would not send.
 */
#include "platform/net/RoutingWatch.h"
#include "platform/net/NetlinkNews.h"
#include "platform/net/SocketFilter.h"

#include "tests/platform_net/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <fstream>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vorka;

namespace {

// Turns group numbers into the bit mask that bind takes, where group n is bit n - 1: RTNLGRP_LINK
// is 1 and gives 0x1, RTNLGRP_IPV4_IFADDR is 5 and gives 0x10. The mask has 32 bits, so a group
// above 32 cannot be joined this way.
unsigned groups(std::initializer_list<unsigned> each) {
    unsigned out = 0;
    for (const unsigned group : each)
        out |= 1u << (group - 1);
    return out;
}

// A socket of rtnetlink's groups, with a filter or without.
class Listener {
public:
    // A listener hears only what happens after its bind, so it must exist before the script runs.
    // The messages then wait in the socket until readUntil takes them. A null filter leaves the
    // socket hearing everything its groups carry.
    Listener(unsigned groups, const std::vector<sock_filter>* filter) {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        // nl_pid stays zero, which makes the kernel choose a free port id; that is how two
        // listeners can be bound in one process.
        address.nl_groups = groups;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // 4 << 20 asks for 4 MiB, which the kernel may cap at its own limit. Nobody reads while
        // the script runs, so the whole burst has to fit; an overrun would show up in readUntil as
        // a failed recv.
        const int room = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        if (filter) {
            EXPECT_TRUE(net::SocketFilter::attach(fd_, *filter));
        }
    }
    ~Listener() { ::close(fd_); }

    // Each message until one `last` says is the end (which is left out), or nothing more comes
    // within a generous bound.
    template <class Last> std::vector<std::string> readUntil(Last last) {
        // Messages are copied out whole, header included, so that they can be parsed again later
        // and compared byte for byte. On a timeout or a read error the test is marked failed and
        // what was gathered so far is returned.
        std::vector<std::string> out;
        // The buffer is read through nlmsghdr pointers, so it needs that type's alignment, which a
        // plain char array does not promise.
        alignas(nlmsghdr) char buffer[65536];
        for (;;) {
            // The 20 seconds bound each wait for a datagram, not the whole reading: they start
            // afresh after every one that arrives.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) {
                ADD_FAILURE() << "the end never came";
                return out;
            }
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ADD_FAILURE() << "cannot read: " << std::strerror(errno);
                return out;
            }
            // One datagram may carry several messages. NLMSG_NEXT takes each message's aligned
            // length off n, and NLMSG_OK ends the loop when no whole message is left.
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
                if (last(h)) return out;
                out.emplace_back(reinterpret_cast<const char*>(h), h->nlmsg_len);
            }
        }
    }

private:
    int fd_ = -1;
};

// Runs the whole script in a single `ip` process, one command a line. `ip -batch` stops at the
// first command that fails, so true means that every line was carried out.
bool ip(const std::string& batch) {
    const std::string path = "/tmp/vorka-watch-" + std::to_string(::getpid()) + ".ip";
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before `ip` opens it.
    std::ofstream(path) << batch;
    const bool ok = net::test::ipOk({"-batch", path});
    ::unlink(path.c_str());
    return ok;
}

// The rule the scripts end with: what comes after it is not theirs.
bool endMark(const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWRULE) return false;
    const auto change = net::routingChangeOf(h);
    // The rule is recognised by its table attribute as raw bytes: length 8, type 15 (FRA_TABLE),
    // then 4242, which is 0x1092, low byte first as on a little-endian machine. The explicit count
    // of 8 is needed because the pattern contains zero bytes, at which a plain literal would be
    // cut off.
    const std::string bytes(reinterpret_cast<const char*>(h), h->nlmsg_len);
    // The end's rule alone chooses table 4242.
    return change && bytes.find(std::string("\x08\x00\x0f\x00\x92\x10\x00\x00", 8)) != std::string::npos;
}

// Only for failure texts. A message that routingChangeOf makes nothing of is shown by its type
// number alone.
std::string describe(const std::string& message) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(message.data());
    const auto change = net::routingChangeOf(h);
    std::string out = "type " + std::to_string(h->nlmsg_type);
    if (change)
        out += " table " + std::to_string(change->table) + " " + change->prefix + " dev " + change->device;
    return out;
}

} // namespace

// Another link's coming and going, its addresses and routes, never reach a hold's socket; each
// change the hold weighs as its concern does, whatever its kind or family.
TEST(RoutingWatch, TheKernelLetsThroughWhatTheWatchConcernsAndNothingOfAnotherLink) {
    if (auto reason = net::test::enterPrivateNetwork(); !reason.empty()) GTEST_SKIP() << reason;
    // The links and their first addresses are made before the listeners open, so the messages of
    // this setup stay out of the comparison. The peers are set up as well because a veth end has a
    // carrier only while both ends are up.
    ASSERT_TRUE(
        ip("link add watched0 type veth peer name watched0p\nlink add other0 type veth peer name other0p\n"
           "link set watched0p up\nlink set other0p up\nlink set watched0 up\nlink set other0 up\n"
           "addr add 10.40.0.1/24 dev watched0\naddr add 10.50.0.1/24 dev other0\n"));
    net::RoutingWatch watch;
    watch.tables = {30315};
    watch.mainPrefixes = {{false, "10.9.0.0/16"}, {true, "fd00:9::/64"}, {false, "10.11.0.0/24"}};
    // No link is called tun-gone yet, so only watched0 has an index to give the filter. The
    // script's renaming of other0 to tun-gone therefore has to be caught by name.
    watch.devices = {"watched0", "tun-gone"};
    const auto program = net::routingFilter(watch, {if_nametoindex("watched0")});
    ASSERT_TRUE(program);
    const unsigned all = groups({RTNLGRP_IPV4_RULE, RTNLGRP_IPV6_RULE, RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE,
                                 RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR, RTNLGRP_LINK});
    // Both sockets join the same groups, so the filter is the only difference between what they
    // receive.
    Listener plain(all, nullptr), filtered(all, &*program);

    // The rule for table 4242 must stay the last line: both listeners read up to it, and a change
    // scripted after it would not be compared. It is a rule because the filter lets rules through,
    // so the filtered listener sees the end too.
    ASSERT_TRUE(ip(
        // Another link comes and goes, with its addresses and the routes they bring.
        "link set other0 down\nlink set other0 up\nlink set other0 down\nlink set other0 up\n"
        "addr add 10.51.0.1/24 dev other0\naddr add fd00:51::1/64 dev other0 nodad\n"
        "addr del 10.51.0.1/24 dev other0\naddr del fd00:51::1/64 dev other0\n"
        "route add 10.52.0.0/16 dev other0\nroute del 10.52.0.0/16 dev other0\n"
        "route add fd00:52::/64 dev other0\nroute del fd00:52::/64 dev other0\n"
        "route add 10.53.0.0/16 dev other0 table 100\nroute del 10.53.0.0/16 dev other0 table 100\n"
        // A prefix of the main table's near a held one: another length, another address.
        "route add 10.9.0.0/24 dev other0\nroute del 10.9.0.0/24 dev other0\n"
        "route add 10.10.0.0/16 dev other0\nroute del 10.10.0.0/16 dev other0\n"
        "route add fd00:9::/80 dev other0\nroute del fd00:9::/80 dev other0\n"
        "route add fd00:8::/64 dev other0\nroute del fd00:8::/64 dev other0\n"
        // The held table's routes, by any device; the main table's held prefixes, by any device.
        "route add 10.60.0.0/16 dev other0 table 30315\nroute replace 10.60.0.0/16 dev watched0 table 30315\n"
        "route del 10.60.0.0/16 table 30315\nroute add fd00:60::/64 dev other0 table 30315\n"
        "route del fd00:60::/64 table 30315\n"
        "route add 10.9.0.0/16 dev other0\nroute del 10.9.0.0/16 dev other0\n"
        "route add 10.11.0.0/24 dev watched0\nroute del 10.11.0.0/24 dev watched0\n"
        "route add fd00:9::/64 dev other0\nroute del fd00:9::/64 dev other0\n"
        // Rules, whoever's.
        "rule add priority 500 table 100\nrule del priority 500\n"
        "rule add from ::/0 priority 501 table 100\nrule del from ::/0 priority 501\n"
        // The held device's own link and addresses.
        "link set watched0 down\nlink set watched0 up\naddr del 10.40.0.1/24 dev watched0\n"
        // A held name on another link, as a device made again gets it.
        "link set other0 down\nlink set other0 name tun-gone\nlink set tun-gone name other0\n"
        "rule add priority 600 table 4242\n"));

    const auto heard = plain.readUntil(endMark);
    const auto passed = filtered.readUntil(endMark);
    // The two sides are compared by the messages' bytes, without regard to their order.
    std::multiset<std::string> expected, got(passed.begin(), passed.end());
    int concerned = 0, other = 0;
    // The plain socket's messages are sorted by the watch's own concerns(), which makes that
    // method the measure the filter is held to. A message that routingChangeOf cannot turn into a
    // change counts as not concerned, so the filter must hold it back.
    for (const auto& message : heard) {
        const auto change = net::routingChangeOf(reinterpret_cast<const nlmsghdr*>(message.data()));
        if (change && watch.concerns(*change)) {
            expected.insert(message);
            ++concerned;
        } else {
            ++other;
        }
    }
    // The script is what it says: both kinds are there in number.
    EXPECT_GE(concerned, 20);
    // Without these lower bounds, a script that produced hardly any messages would pass the
    // comparisons below with nothing to compare.
    EXPECT_GE(other, 30);
    for (const auto& message : expected)
        EXPECT_TRUE(got.count(message)) << "kept back: " << describe(message);
    for (const auto& message : got)
        EXPECT_TRUE(expected.count(message)) << "let through: " << describe(message);
}

namespace {

// Lays out a message as the kernel does: header, body padded to four bytes, then the attributes. A
// 12-byte rtmsg makes 16 + 12 = 28 bytes, and with an IPv4 destination attribute of 8 bytes
// nlmsg_len is 36. The attributes must come already padded, as attribute() returns them.
std::string nlmessage(uint16_t type, const void* body, size_t size, const std::string& attributes = {}) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(NLMSG_ALIGN(size)) + attributes.size());
    header.nlmsg_type = type;
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out += std::string(reinterpret_cast<const char*>(body), size);
    out.resize(NLMSG_LENGTH(NLMSG_ALIGN(size)), '\0');
    return out + attributes;
}

std::string attribute(uint16_t type, const std::string& value) {
    // The length field counts the header and the value but not the padding. "tun0" with its
    // closing zero is 5 bytes, so the field says 9 while the attribute takes up 12.
    nlattr header{static_cast<uint16_t>(NLA_HDRLEN + value.size()), type};
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    out += value;
    out.resize(NLA_ALIGN(out.size()), '\0');
    return out;
}

// Netlink carries numbers in the host's byte order, so the value's bytes are copied as they lie in
// memory.
std::string u32(uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whether the kernel lets `bytes` through `program`, as a datagram of a local socket pair.
bool lets(const std::vector<sock_filter>& program, const std::string& bytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    EXPECT_TRUE(net::SocketFilter::attach(pair[1], program));
    // A local datagram that the receiver's filter drops still counts as sent, so send reports the
    // full size either way and only the recv below tells the verdict.
    EXPECT_EQ(::send(pair[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    char buffer[4096];
    // The filter runs during the send, so the datagram is already queued or gone by now.
    // MSG_DONTWAIT makes a dropped one return at once instead of blocking.
    const bool through = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0;
    ::close(pair[0]);
    ::close(pair[1]);
    return through;
}

} // namespace

// What the program cannot read, it lets through: the hold reads it and decides.
TEST(RoutingWatch, WhatTheFilterCannotReadIsLetThrough) {
    net::RoutingWatch watch;
    watch.tables = {30315};
    watch.mainPrefixes = {{false, "10.9.0.0/16"}};
    watch.devices = {"tun0"};
    // Index 7 stands for tun0 without any such link existing: the program only compares numbers
    // found in the message.
    const auto program = net::routingFilter(watch, {7});
    ASSERT_TRUE(program);

    rtmsg route{};
    route.rtm_family = AF_INET;
    route.rtm_dst_len = 16;
    route.rtm_table = RT_TABLE_MAIN;
    const unsigned char other[4] = {10, 52, 0, 0}, held[4] = {10, 9, 0, 0};
    const auto destination = [](const unsigned char* bytes, size_t size) {
        return attribute(RTA_DST, std::string(reinterpret_cast<const char*>(bytes), size));
    };
    rtmsg compat = route;
    // rtm_table has only 8 bits, so a table such as 30315 is given in the RTA_TABLE attribute,
    // with RT_TABLE_COMPAT in the header as the sign to look there.
    compat.rtm_table = RT_TABLE_COMPAT;
    ifinfomsg link{};
    // Index 9 is not the held 7, so in the link rows below the name is left to decide.
    link.ifi_index = 9;
    ifaddrmsg address{};
    address.ifa_family = AF_INET;
    address.ifa_index = 9;
    const std::string addressAttribute = attribute(IFA_ADDRESS, "\x0a\x00\x00\x01");
    struct Row {
        const char* what;
        std::string bytes;
        bool through;
    };
    // A message is dropped only when it can be read and proves to be about something else. Table
    // 30316 in a four-byte attribute is dropped, while the two bytes "ab" in its place prove
    // nothing and pass. Names must match to their closing zero, so neither "tun00" nor "tun" is
    // taken for "tun0".
    for (const auto& row : std::vector<Row>{
             {"another prefix of the main table",
              nlmessage(RTM_DELROUTE, &route, sizeof route, destination(other, 4)), false},
             {"the held prefix", nlmessage(RTM_DELROUTE, &route, sizeof route, destination(held, 4)), true},
             {"a main route without a destination", nlmessage(RTM_DELROUTE, &route, sizeof route), true},
             {"a destination of neither family's size",
              nlmessage(RTM_DELROUTE, &route, sizeof route, destination(held, 3)), true},
             {"a table past 255 without its attribute", nlmessage(RTM_DELROUTE, &compat, sizeof compat),
              true},
             {"the held table by its attribute",
              nlmessage(RTM_DELROUTE, &compat, sizeof compat, attribute(RTA_TABLE, u32(30315))), true},
             {"another table by its attribute",
              nlmessage(RTM_DELROUTE, &compat, sizeof compat, attribute(RTA_TABLE, u32(30316))), false},
             {"a table attribute of the wrong size",
              nlmessage(RTM_DELROUTE, &compat, sizeof compat, attribute(RTA_TABLE, "ab")), true},
             {"another link, named",
              nlmessage(RTM_NEWLINK, &link, sizeof link, attribute(IFLA_IFNAME, std::string("eth1") + '\0')),
              false},
             {"another link, nameless", nlmessage(RTM_NEWLINK, &link, sizeof link), true},
             {"a link of the held name",
              nlmessage(RTM_NEWLINK, &link, sizeof link, attribute(IFLA_IFNAME, std::string("tun0") + '\0')),
              true},
             {"a link of a longer name",
              nlmessage(RTM_NEWLINK, &link, sizeof link, attribute(IFLA_IFNAME, std::string("tun00") + '\0')),
              false},
             {"a link of a name the held one begins",
              nlmessage(RTM_NEWLINK, &link, sizeof link, attribute(IFLA_IFNAME, std::string("tun") + '\0')),
              false},
             {"another link's address gone",
              nlmessage(RTM_DELADDR, &address, sizeof address, addressAttribute), false},
             {"a new address", nlmessage(RTM_NEWADDR, &address, sizeof address, addressAttribute), false},
             {"too short to read", std::string(20, '\0'), true},
         })
        EXPECT_EQ(lets(*program, row.bytes), row.through) << row.what;

    link.ifi_index = 7;
    // The same address message was dropped with index 9 in the rows above, so the index alone
    // makes it pass now.
    address.ifa_index = 7;
    EXPECT_TRUE(lets(*program, nlmessage(RTM_NEWLINK, &link, sizeof link))) << "the held device's link";
    EXPECT_TRUE(lets(*program, nlmessage(RTM_DELADDR, &address, sizeof address, addressAttribute)))
        << "the held device's address";

    // Nothing held: nothing wakes the hold, a rule neither.
    fib_rule_hdr rule{};
    // Table 1 is not a watched one: as long as anything is held, a rule passes whichever table it
    // names.
    EXPECT_TRUE(lets(*program, nlmessage(RTM_DELRULE, &rule, sizeof rule, attribute(FRA_TABLE, u32(1)))));
    EXPECT_FALSE(lets(*net::routingFilter({}, {}),
                      nlmessage(RTM_DELRULE, &rule, sizeof rule, attribute(FRA_TABLE, u32(1)))));
    // More of the main table's prefixes than a program holds: that table's routes all let through.
    net::RoutingWatch many = watch;
    // The numbers give 2000 distinct IPv6 prefixes on top of the one already held, too many for
    // one filter program to compare one by one.
    for (int i = 0; i < 2000; ++i)
        many.mainPrefixes.emplace(true, "fd00:" + std::to_string(i) + "::/64");
    const auto large = net::routingFilter(many, {7});
    ASSERT_TRUE(large);
    // This very message was dropped by the smaller program. Giving up on the main table's prefixes
    // costs extra wake-ups but loses no change, and the next check shows that other tables are
    // still told apart.
    EXPECT_TRUE(lets(*large, nlmessage(RTM_DELROUTE, &route, sizeof route, destination(other, 4))));
    EXPECT_FALSE(
        lets(*large, nlmessage(RTM_DELROUTE, &compat, sizeof compat, attribute(RTA_TABLE, u32(30316)))));
}

// The packet guard follows the links' subnets: a link-local address coming and going with its
// link never wakes it, another link's subnet does.
TEST(RoutingWatch, OnlyAddressesThatMakeSubnetsReachTheGuardsWatch) {
    const auto program = net::linkPrefixFilter();
    ifaddrmsg address{};
    address.ifa_index = 3;
    struct Row {
        const char* what;
        unsigned char family, scope;
        bool through;
    };
    // IPv6 link-local addresses are held back but IPv4 ones are not, and host scope is held back
    // in both families.
    for (const auto& row : std::vector<Row>{
             {"IPv6 link-local", AF_INET6, RT_SCOPE_LINK, false},
             {"IPv6 global", AF_INET6, RT_SCOPE_UNIVERSE, true},
             {"IPv4 link-local", AF_INET, RT_SCOPE_LINK, true},
             {"IPv4", AF_INET, RT_SCOPE_UNIVERSE, true},
             {"the host's own", AF_INET, RT_SCOPE_HOST, false},
             {"the host's own, IPv6", AF_INET6, RT_SCOPE_HOST, false},
         }) {
        address.ifa_family = row.family;
        address.ifa_scope = row.scope;
        address.ifa_prefixlen = row.family == AF_INET ? 24 : 64;
        // Every row carries the same bytes, fe80::1 or the first four of them for IPv4. The row
        // called global passes with them too, so the verdict comes from the family and scope in
        // the header, not from the address.
        const unsigned char bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const std::string message =
            nlmessage(RTM_NEWADDR, &address, sizeof address,
                      attribute(IFA_ADDRESS, std::string(reinterpret_cast<const char*>(bytes),
                                                         row.family == AF_INET ? 4 : 16)));
        EXPECT_EQ(lets(program, message), row.through) << row.what;
        // The reader takes a prefix from what passes, and none from what does not.
        EXPECT_EQ(!net::linkPrefixes(message.data(), message.size()).empty(), row.through) << row.what;
    }
}
