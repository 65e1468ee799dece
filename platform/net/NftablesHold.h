#pragma once

#include <functional>
#include <set>
#include <string>
#include <thread>

namespace vorka::net {

// Keeps vpnd's tables in nftables (the packet guard, the DNS filter) against other programs: an
// administrator's `nft flush ruleset`, the nftables service's reload, a firewall manager's restart.
// Watches nf_tables' multicast group from a thread of its own and, at once after a transaction of
// another process touched one of `tables` (or events were lost), calls `reassert(true)`; after any
// change of an address of this machine's links, `reassert(false)` (the guard follows their
// subnets). What it put back, or could not, is told to `report`; `whole` hears false while it
// cannot, and true once it could again; meanwhile it tries again every second.
class NftablesHold {
public:
    struct Callbacks {
        std::function<void(bool always)> reassert; // throws std::runtime_error when it cannot
        std::function<void(const std::string&)> report;
        std::function<void(bool whole)> whole;
    };

    // Throws std::runtime_error when nftables or the addresses cannot be watched.
    NftablesHold(std::set<std::string> tables, Callbacks callbacks);
    // Returns once no callback runs any more.
    ~NftablesHold();
    NftablesHold(const NftablesHold&) = delete;
    NftablesHold& operator=(const NftablesHold&) = delete;

private:
    void run(std::stop_token stop);

    std::set<std::string> tables_;
    Callbacks callbacks_;
    int nftables_ = -1;
    int addresses_ = -1;
    int wake_ = -1;
    bool whole_ = true;
    std::jthread thread_; // last: it uses all of the above
};

} // namespace vorka::net
