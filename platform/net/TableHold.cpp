#include "platform/net/TableHold.h"

namespace vorka::net {

TableHold::TableHold(uint32_t table, Report report, std::function<void(bool whole)> whole)
    : table_(table), held_(RtnetlinkRoutingTable::entriesOf(table)) {
    hold_ = std::make_unique<RoutingHold>(
        RoutingHold::Callbacks{[this] { return putBack(); }, std::move(report), std::move(whole)});
}

TableHold::~TableHold() {
    hold_.reset();
    if (left_) return;
    try {
        RtnetlinkRoutingTable::removeMarkedRoutes(table_);
    } catch (const std::exception&) {
        // Nothing to read them with: they go with their device, or at the next hold's end.
    }
}

void TableHold::refresh() {
    auto now = RtnetlinkRoutingTable::entriesOf(table_);
    std::lock_guard lock(mutex_);
    held_ = std::move(now);
}

Repair TableHold::putBack() {
    std::lock_guard lock(mutex_);
    const PutBack done = RtnetlinkRoutingTable::putBackEntries(held_);
    Repair repair;
    for (const size_t index : done.made)
        repair.putBack.push_back(held_[index].description);
    for (const auto& [index, why] : done.failed)
        repair.failed.push_back(held_[index].description + " (" + why + ")");
    return repair;
}

} // namespace vorka::net
