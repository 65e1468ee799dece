/*
 * Builds an nftables table that keeps tunnelled traffic from leaving by another device, and hands
 * it over through Nftables as one JSON batch. hold() reads the links' subnets, has holdBatch()
 * turn them and the rules into the batch, runs it, and only then records both. reassert() relies
 * on that record to decide whether to hold again, and release() clears it once the table is
 * deleted. The batch builders touch neither the kernel nor the object, so a bad prefix or device
 * name throws before anything changes. The record has no lock here, so callers must keep hold(),
 * release() and reassert() from overlapping.
 */
#include "platform/net/PacketGuard.h"

#include "platform/net/AppliedNetwork.h"
#include "platform/net/NetlinkNews.h"
#include "platform/net/Nftables.h"
#include "platform/net/RoutingTable.h"
#include "platform/net/RtnetlinkMessages.h"

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vorka::net {

using nlohmann::json;

namespace {

constexpr const char* kFamily = "inet";

json table(const std::string& name) {
    return {{"table", {{"family", kFamily}, {"name", name}}}};
}

json match(json left, json right) {
    return {{"match", {{"op", "=="}, {"left", std::move(left)}, {"right", std::move(right)}}}};
}

json meta(const char* key) {
    return {{"meta", {{"key", key}}}};
}

json payload(const char* protocol, const char* field) {
    return {{"payload", {{"protocol", protocol}, {"field", field}}}};
}

// The expressions are evaluated left to right and a failed match ends the rule, so the verdict has
// to be the last element.
json rule(const std::string& name, const char* chain, json expressions) {
    json body = {{"family", kFamily}, {"table", name}, {"chain", chain}};
    body["expr"] = std::move(expressions);
    return {{"add", {{"rule", std::move(body)}}}};
}

// Without a hook this is a plain chain that packets reach only by a jump. With one it is a base
// chain whose policy accepts, so whatever no rule stops goes through.
json chain(const std::string& table, const char* name, const char* hook = nullptr) {
    json body = {{"family", kFamily}, {"table", table}, {"name", name}};
    if (hook) {
        body["type"] = "filter";
        body["hook"] = hook;
        body["prio"] = 0;
        body["policy"] = "accept";
    }
    return {{"add", {{"chain", std::move(body)}}}};
}

// "10.8.0.0/16" as nftables' prefix, written from its parsed bytes; throws std::invalid_argument.
json prefix(const std::string& text, bool ipv6) {
    std::string normal;
    try {
        normal = normalPrefix(text, ipv6);
    } catch (const std::exception&) {
        throw std::invalid_argument("not a prefix of its family: " + text);
    }
    const auto slash = normal.find('/');
    return {{"prefix", {{"addr", normal.substr(0, slash)}, {"len", std::stoi(normal.substr(slash + 1))}}}};
}

const char* familyOf(bool ipv6) {
    return ipv6 ? "ip6" : "ip";
}

} // namespace

json NftablesPacketGuard::releaseBatch(const std::string& name) {
    // Adding it first makes the deletion succeed whether or not it was there.
    return json::array({{{"add", table(name)}}, {{"delete", table(name)}}});
}

// Starts with add, delete, add of the table, so the rules always land in an empty one, whatever
// was there before. Throws std::invalid_argument on a bad device name or prefix.
json NftablesPacketGuard::holdBatch(const GuardRules& rules, const std::vector<std::string>& linkSubnets,
                                    const std::string& name) {
    if (!rules.device.empty() && !validInterfaceName(rules.device))
        throw std::invalid_argument("invalid interface name");
    json batch = releaseBatch(name);
    batch.push_back({{"add", table(name)}});
    // What leaves outside the tunnel by design: accepted here, for every hook alike.
    batch.push_back(chain(name, "outside"));
    // Takes a JSON array of matches and appends the verdict to it.
    const auto accept = [&](json expressions) {
        expressions.push_back({{"accept", nullptr}});
        batch.push_back(rule(name, "outside", std::move(expressions)));
    };
    accept(json::array({match(meta("oifname"), "lo")}));
    if (!rules.device.empty()) accept(json::array({match(meta("oifname"), rules.device)}));
    // Kernel ESP: the plain packet meets the hooks on its way into its SA, by the uplink.
    if (rules.ipsec) accept(json::array({match({{"rt", {{"key", "ipsec"}}}}, true)}));
    if (rules.exemptUid) accept(json::array({match(meta("skuid"), *rules.exemptUid)}));
    // charon's IKE (UDP 500, 4500) and ESP to its server, by the uplink.
    for (const auto& server : rules.ikeServers) {
        const bool ipv6 = server.find(':') != std::string::npos;
        const json to = match(payload(familyOf(ipv6), "daddr"), prefix(server, ipv6));
        accept(json::array({to, match(meta("l4proto"), "udp"),
                            match(payload("udp", "dport"), {{"set", json::array({500, 4500})}})}));
        accept(json::array({to, match(meta("l4proto"), "esp")}));
    }
    for (const bool ipv6 : {false, true}) {
        const auto& family = ipv6 ? rules.v6 : rules.v4;
        // A family that carries nothing gets no exceptions, and needs none: the hook chains below
        // add no refusal for it either, so its packets pass by the chains' policy.
        if (!family.any()) continue;
        std::vector<std::string> out = family.outside;
        for (const auto& subnet : linkSubnets)
            if ((subnet.find(':') != std::string::npos) == ipv6) out.push_back(subnet);
        // Never past the link: link-local unicast and multicast (neighbour discovery, MLD, IGMP).
        if (ipv6) {
            out.insert(out.end(), {"fe80::/10", "ff02::/16"});
        } else {
            out.push_back("224.0.0.0/24");
        }
        // Compared after normalising, so a link's subnet that is also listed as an exclusion
        // yields one rule, however each was spelled.
        std::set<std::string> written;
        for (const auto& text : out) {
            json each = prefix(text, ipv6);
            if (!written.insert(each.dump()).second) continue;
            accept(json::array({match(payload(familyOf(ipv6), "daddr"), std::move(each))}));
        }
        if (ipv6) {
            accept(json::array({match(meta("l4proto"), "ipv6-icmp"),
                                match(payload("icmpv6", "type"),
                                      {{"set", json::array({"nd-router-solicit", "nd-neighbor-solicit",
                                                            "nd-neighbor-advert", "nd-redirect"})}})}));
            // DHCPv6, to the servers' port. An inet table sees both families, so without the
            // nfproto match this would let out IPv4 to port 547 too.
            accept(json::array({match(meta("nfproto"), "ipv6"), match(payload("udp", "dport"), 547)}));
        } else {
            accept(json::array({match(meta("nfproto"), "ipv4"), match(payload("udp", "sport"), 68),
                                match(payload("udp", "dport"), 67)}));
        }
    }
    // Refused at once, so a sender fails instead of waiting for a reply.
    batch.push_back(chain(name, "refuse"));
    // TCP has to come first: the rule after it matches everything, and would answer TCP with an
    // ICMP error instead of a reset.
    batch.push_back(rule(
        name, "refuse", json::array({match(meta("l4proto"), "tcp"), {{"reject", {{"type", "tcp reset"}}}}})));
    batch.push_back(
        rule(name, "refuse", json::array({{{"reject", {{"type", "icmpx"}, {"expr", "admin-prohibited"}}}}})));
    // Output and forward see local and forwarded packets with their device; postrouting, the
    // last word, sees any that a later chain routed elsewhere (reject has no place there).
    for (const char* hook : {"output", "forward", "postrouting"}) {
        // An accept in "outside" ends only the current hook's chain, and the packet still meets
        // postrouting afterwards, so each hook makes the jump for itself. A packet that "outside"
        // does not accept returns here and goes on to the verdicts, which must therefore follow
        // the jump.
        batch.push_back(chain(name, hook, hook));
        batch.push_back(rule(name, hook, json::array({{{"jump", {{"target", "outside"}}}}})));
        const json verdict = std::string(hook) == "postrouting" ? json{{"drop", nullptr}}
                                                                : json{{"jump", {{"target", "refuse"}}}};
        for (const bool ipv6 : {false, true}) {
            const auto& family = ipv6 ? rules.v6 : rules.v4;
            // One rule covers the whole family, and `carried` is not consulted.
            if (family.all) {
                batch.push_back(
                    rule(name, hook, json::array({match(meta("nfproto"), ipv6 ? "ipv6" : "ipv4"), verdict})));
                continue;
            }
            for (const auto& carried : family.carried)
                batch.push_back(rule(
                    name, hook,
                    json::array({match(payload(familyOf(ipv6), "daddr"), prefix(carried, ipv6)), verdict})));
        }
    }
    return batch;
}

std::vector<std::string> NftablesPacketGuard::linkSubnets(const std::string& device) {
    // A local type, so that the socket is closed on every throw below as well as on return.
    struct Socket {
        mnl_socket* socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
        ~Socket() {
            if (socket) mnl_socket_close(socket);
        }
    } nl;
    if (!nl.socket || mnl_socket_bind(nl.socket, 0, MNL_SOCKET_AUTOPID) < 0)
        throw std::runtime_error(std::string("cannot read the links' addresses: ") + std::strerror(errno));
    alignas(nlmsghdr) char buffer[32768];
    // The request is built in the buffer that later receives the replies: `request` and `message`
    // must not be used once the first reply is read.
    auto* request = mnl_nlmsg_put_header(buffer);
    request->nlmsg_type = RTM_GETADDR;
    request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const unsigned sequence = static_cast<unsigned>(std::time(nullptr));
    request->nlmsg_seq = sequence;
    auto* message = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(ifaddrmsg)));
    message->ifa_family = AF_UNSPEC;
    if (mnl_socket_sendto(nl.socket, request, request->nlmsg_len) < 0)
        throw std::runtime_error(std::string("cannot read the links' addresses: ") + std::strerror(errno));
    // if_nametoindex gives 0 for a device that does not exist, the same as for no name; the kernel
    // gives no link the index 0, so nothing is skipped then.
    const unsigned skipped = device.empty() ? 0 : if_nametoindex(device.c_str());
    std::vector<std::string> out;
    for (;;) {
        const ssize_t n = mnl_socket_recvfrom(nl.socket, buffer, sizeof buffer);
        if (n < 0)
            throw std::runtime_error(std::string("cannot read the links' addresses: ") +
                                     std::strerror(errno));
        // The dump may span several datagrams, and the one with the end marker may hold addresses
        // too, so its prefixes are still collected before the loop ends.
        bool done = n == 0;
        rtnl::forEachMessage(buffer, static_cast<std::size_t>(n), [&](const nlmsghdr* h) {
            done = done || h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR;
        });
        for (auto& each : linkPrefixes(buffer, static_cast<std::size_t>(n)))
            if (each.index != skipped && std::find(out.begin(), out.end(), each.prefix) == out.end())
                out.push_back(std::move(each.prefix));
        if (done) break;
    }
    // A fixed order lets reassert() compare two readings with ==, whatever order the kernel listed
    // them in.
    std::sort(out.begin(), out.end());
    return out;
}

// A throw at any step leaves held_ and subnets_ as they were, matching the rules still in force.
void NftablesPacketGuard::hold(const GuardRules& rules) {
    const auto subnets = linkSubnets(rules.device);
    json batch;
    try {
        batch = holdBatch(rules, subnets, table_);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("cannot hold the packet guard: ") + e.what());
    }
    // One transaction: the old rules are in force until the new ones are.
    Nftables().run(batch, "hold the packet guard");
    // From reassert(), `rules` is *held_ itself, and assigning it to itself leaves it unchanged.
    held_ = rules;
    subnets_ = subnets;
}

// The record goes only after the deletion succeeded; if that throws, reassert() can still make the
// rules again.
void NftablesPacketGuard::release() {
    Nftables().run(releaseBatch(table_), "release the packet guard");
    held_.reset();
    subnets_.clear();
}

void NftablesPacketGuard::reassert(bool always) {
    // Nothing held, before the first hold() or after release(): a change elsewhere must not create
    // the table.
    if (!held_) return;
    // `always` skips the comparison, since unchanged subnets say nothing about whether the table
    // still exists. Otherwise an address event that leaves the list equal, such as a second
    // address in a known subnet, ends here without a new transaction.
    if (!always && linkSubnets(held_->device) == subnets_) return;
    hold(*held_);
}

} // namespace vorka::net
