#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorka::net {

// The kernel's netlink messages as the packet guard reads them. Both readers take any bytes: what
// they cannot read is skipped, never read past its end.

// One address of a link, as the prefix of the subnet it is on ("192.168.1.0/24", "fd00:1::/64").
struct LinkPrefix {
    unsigned index = 0; // the link's
    bool ipv6 = false;
    std::string prefix; // written by inet_ntop from its bytes, the host bits cleared
    bool operator==(const LinkPrefix&) const = default;
};
// The prefixes of the RTM_NEWADDR messages among `size` bytes of an address dump; none of length
// 0 (a whole family), of the host's own scope, nor IPv6's link-local ones.
std::vector<LinkPrefix> linkPrefixes(const void* data, std::size_t size);
// A program for a socket of the address groups that keeps from it, in the kernel, the addresses
// `linkPrefixes` takes none from (a link's fe80:: coming and going with it).
std::vector<sock_filter> linkPrefixFilter();

// Whether another process changed our tables in nftables: events of nf_tables' multicast group
// arrive one transaction after another, each closed by its generation message, which names the
// thread that committed it: its ID as the machine's first PID namespace counts it, and its name.
class NftablesNews {
public:
    // `tables`: ours, of family inet; `ownPid`: this process, whose transactions (any of its
    // threads') are no news. In a PID namespace of its own (a container) the kernel's ID is none
    // of ours: a committer of `ownName` (this process's threads' name) is ours too.
    NftablesNews(std::set<std::string> tables, int ownPid, std::string ownName = {})
        : tables_(std::move(tables)), ownPid_(ownPid), ownName_(std::move(ownName)) {}
    // Reads one datagram of the group; true once a transaction of another process touched one of
    // our tables (a flush, a deletion, a rule added to one of our chains).
    bool read(const void* data, std::size_t size);

private:
    std::set<std::string> tables_;
    int ownPid_;
    std::string ownName_;
    bool touched_ = false; // in the transaction not closed yet
};

} // namespace vorka::net
