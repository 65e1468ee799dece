#pragma once

#include "platform/net/RoutingHold.h"
#include "platform/net/RoutingTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorka::net {

// Holds a table someone else fills (charon's 220 for an IKEv2 tunnel): the rules that look it up
// and the routes in it, as they are when the hold begins, are made again at once when another
// program removes them (see RoutingHold). A route made again bears our mark, so that its maker's
// own removal, which names its mark, never takes it; when the hold ends those go, while the rules
// stay as their maker left them (charon keeps its rule for as long as it runs).
class TableHold {
public:
    using Report = std::function<void(const std::string&)>;
    // Throws std::runtime_error when the table cannot be read or watched.
    TableHold(uint32_t table, Report report, std::function<void(bool whole)> whole);
    ~TableHold();
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

    // What is held: the table as it is now (its maker changed it: a new CHILD_SA, a new uplink).
    void refresh();
    // Ends the hold leaving what it put back in place (its tunnel outlives this process).
    void leave() { left_ = true; }

private:
    Repair putBack();

    uint32_t table_;
    bool left_ = false;
    std::mutex mutex_;
    std::vector<KernelEntry> held_;
    std::unique_ptr<RoutingHold> hold_; // last: its thread reads the others
};

} // namespace vorka::net
