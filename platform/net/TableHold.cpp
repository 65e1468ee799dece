#include "platform/net/TableHold.h"

#include <algorithm>

namespace vorka::net {

namespace {
std::string keyOf(const EntryFacts& route) {
    return std::string(route.ipv6 ? "6 " : "4 ") + route.prefix + " from " + route.source;
}
} // namespace

TableHold::TableHold(uint32_t table, uint32_t rulePriority, Own own, Report report,
                     std::function<void(bool whole)> whole)
    : table_(table), priority_(rulePriority), own_(std::move(own)) {
    {
        std::lock_guard lock(mutex_);
        read();
    }
    hold_ =
        std::make_unique<RoutingHold>(RoutingHold::Callbacks{[this] { return putBack(); }, std::move(report),
                                                             std::move(whole), [this] { return watched(); }},
                                      Clock::system(), kSettle);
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

std::vector<std::string> TableHold::makeMissingRules(uint32_t table, uint32_t priority) {
    bool ruled[2] = {false, false};
    for (const auto& entry : RtnetlinkRoutingTable::entriesOf(table))
        if (const EntryFacts facts = factsOf(entry); facts.rule) ruled[facts.ipv6] = true;
    std::vector<KernelEntry> missing;
    for (const bool ipv6 : {false, true})
        if (!ruled[ipv6]) missing.push_back(RtnetlinkRoutingTable::lookupRule(table, priority, ipv6));
    const PutBack done = RtnetlinkRoutingTable::putBackEntries(missing);
    std::vector<std::string> made;
    for (const size_t index : done.made)
        made.push_back(missing[index].description);
    return made;
}

void TableHold::refresh(Own own) {
    {
        std::lock_guard lock(mutex_);
        own_ = std::move(own);
        // What is still the tunnel's stays held: a new CHILD_SA while the device is down could
        // not make its route, which is no less missing for that.
        std::erase_if(routes_, [this](const auto& held) { return !ownRoute(factsOf(held.second)); });
        read();
    }
    hold_->poke();
}

void TableHold::read() {
    rules_.clear();
    devices_.clear();
    bool ruled[2] = {false, false};
    for (auto& entry : RtnetlinkRoutingTable::entriesOf(table_)) {
        const EntryFacts facts = factsOf(entry);
        if (facts.rule) {
            ruled[facts.ipv6] = true;
            rules_.push_back(std::move(entry));
        } else if (ownRoute(facts)) {
            routes_.insert_or_assign(keyOf(facts), std::move(entry));
        }
    }
    // Those kept from before too: their device coming back is what lets them be made again.
    for (const auto& [key, route] : routes_)
        if (const EntryFacts facts = factsOf(route); !facts.device.empty()) devices_.insert(facts.device);
    // Gone already (a reconfigure while no tunnel was up): made as charon makes it.
    for (const bool ipv6 : {false, true})
        if (!ruled[ipv6]) rules_.push_back(RtnetlinkRoutingTable::lookupRule(table_, priority_, ipv6));
}

bool TableHold::ownRoute(const EntryFacts& route) const {
    if (route.rule || route.source.empty() ||
        std::find(own_.sources.begin(), own_.sources.end(), route.source) == own_.sources.end())
        return false;
    if (own_.selectors.empty()) return true;
    return std::any_of(own_.selectors.begin(), own_.selectors.end(), [&](const std::string& selector) {
        try {
            return prefixWithin(route.prefix, normalPrefix(selector, route.ipv6), route.ipv6);
        } catch (const std::runtime_error&) {
            return false; // another family's
        }
    });
}

RoutingWatch TableHold::watched() {
    std::lock_guard lock(mutex_);
    RoutingWatch watch;
    watch.tables.insert(table_);
    watch.devices = devices_;
    return watch;
}

Repair TableHold::putBack() {
    std::lock_guard lock(mutex_);
    // The routes as the kernel has them now: its maker's moves are what is held from now on.
    std::set<std::string> there;
    for (auto& entry : RtnetlinkRoutingTable::entriesOf(table_)) {
        const EntryFacts facts = factsOf(entry);
        if (facts.rule || !ownRoute(facts)) continue;
        if (!facts.device.empty()) devices_.insert(facts.device);
        there.insert(keyOf(facts));
        routes_.insert_or_assign(keyOf(facts), std::move(entry));
    }
    std::vector<KernelEntry> wanted = rules_;
    std::set<std::string> local;
    bool localRead = false;
    for (auto it = routes_.begin(); it != routes_.end();) {
        if (there.count(it->first)) {
            ++it;
            continue;
        }
        if (!localRead) {
            local = RtnetlinkRoutingTable::localAddresses();
            localRead = true;
        }
        // Its address gone with it: its maker ended that SA (or moves it to a new address).
        if (!local.count(factsOf(it->second).source)) {
            it = routes_.erase(it);
            continue;
        }
        wanted.push_back(it->second);
        ++it;
    }
    const PutBack done = RtnetlinkRoutingTable::putBackEntries(wanted);
    Repair repair;
    for (const size_t index : done.made)
        repair.putBack.push_back(wanted[index].description);
    for (const auto& [index, why] : done.failed)
        repair.failed.push_back(wanted[index].description + " (" + why + ")");
    return repair;
}

} // namespace vorka::net
