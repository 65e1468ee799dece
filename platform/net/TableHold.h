#pragma once

#include "platform/net/RoutingHold.h"
#include "platform/net/RoutingTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vorka::net {

// Holds a table someone else fills and shares among its connections (charon's 220 for every
// IKEv2 tunnel it runs, an administrator's and NetworkManager's too): the rules that look it up
// (the family's `priority: from all lookup table` made where it has none, as charon makes it) and
// only the routes of one tunnel, those with one of its own addresses as their source within one of
// its selectors. Its maker moves them (a new gateway, a new uplink): the hold follows what the
// kernel has, and after another program's change waits until the kernel has been quiet a moment, so
// that its maker's own delete-then-add lands first; only what is still gone then is made again
// (see RoutingHold). A route whose source address is gone is its maker's end of it, not a loss. A
// route made again bears our mark, so that its maker's own removal, which names its mark, never
// takes it; when the hold ends those go, while the rules stay as their maker left them (charon
// keeps its rule for as long as it runs).
class TableHold {
public:
    using Report = std::function<void(const std::string&)>;
    // One tunnel's routes in the table: its addresses (the virtual IPs) and the prefixes it reaches
    // (the remote traffic selectors; none: any). No address: no route is held, only the rules.
    struct Own {
        std::vector<std::string> sources;
        std::vector<std::string> selectors;
        bool operator==(const Own&) const = default;
    };
    static constexpr auto kSettle = std::chrono::milliseconds(50);

    // Throws std::runtime_error when the table cannot be read or watched.
    TableHold(uint32_t table, uint32_t rulePriority, Own own, Report report,
              std::function<void(bool whole)> whole);
    ~TableHold();
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

    // What is held: the tunnel's routes as they are now (a new CHILD_SA, a new virtual IP) and
    // those held before that are still its own, made again at once where they are gone.
    void refresh(Own own);
    // Ends the hold leaving what it put back in place (its tunnel outlives this process).
    void leave() { left_ = true; }
    // Makes the family's `priority: from all lookup table` where no rule looks the table up, as
    // its maker would (before a tunnel's routes go there); what it made, for the log. Throws
    // std::runtime_error when the rules cannot be read.
    static std::vector<std::string> makeMissingRules(uint32_t table, uint32_t priority);

private:
    // Reads the table into what is held; under the lock.
    void read();
    bool ownRoute(const EntryFacts& route) const;
    RoutingWatch watched();
    Repair putBack();

    uint32_t table_;
    uint32_t priority_;
    std::atomic<bool> left_ = false;
    std::mutex mutex_;
    Own own_;
    std::vector<KernelEntry> rules_;
    std::map<std::string, KernelEntry> routes_; // by family, prefix and source, as last seen
    std::set<std::string> devices_;
    std::unique_ptr<RoutingHold> hold_; // last: its thread reads the others
};

} // namespace vorka::net
