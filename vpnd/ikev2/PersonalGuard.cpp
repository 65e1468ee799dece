/*
 * Keeps a packet guard around IKEv2 tunnels, with a record per uid from which a later process can
 * hold it again. hold starts with the server alone, narrow adds the device and prefixes as they
 * become known, and holdRecorded rebuilds the same rules from disk; all three go through rulesFor,
 * update held_ and let holdHeld pass rules to the guard. mutex_ covers held_, guard_ and
 * tablesHold_, because the watch's callbacks run on a thread of their own and PersonalVPN calls
 * release from a worker. releaseLeft needs no instance and decides from the files alone.
 */
#include "vpnd/ikev2/PersonalGuard.h"

#include "platform/net/AppliedNetwork.h"
#include "platform/net/RoutingTable.h"
#include "vpnd/ProfileStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vorka::vpnd {

namespace {

constexpr const char* kGuardSuffix = ".guard";

// What goes to disk, as opposed to the GuardRules derived from it. An empty device means none is
// known yet, and an empty carried list stands for every IPv4 destination.
struct Recorded {
    std::string server, device;
    std::vector<std::string> carried;
};

// What the guard holds for a tunnel to `server` (as charon is given it) through `device`, carrying
// `carried` (none: every IPv4 destination, charon's proposal, until the responder narrowed it).
net::GuardRules rulesFor(const Recorded& recorded) {
    const auto& [server, device, carried] = recorded;
    net::GuardRules rules;
    rules.ipsec = true;
    if (carried.empty()) rules.v4.all = true;
    for (const auto& prefix : carried) {
        const bool ipv6 = prefix.find(':') != std::string::npos;
        auto& family = ipv6 ? rules.v6 : rules.v4;
        try {
            const auto normal = net::normalPrefix(prefix, ipv6);
            if (normal.ends_with("/0")) family.all = true;
            family.carried.push_back(normal);
        } catch (const std::exception&) {
            throw std::runtime_error("charon names a tunnel that carries no prefix: " + prefix.substr(0, 64));
        }
    }
    for (auto* family : {&rules.v4, &rules.v6})
        if (family->all) family->carried.clear();
    if (!device.empty() && !net::validInterfaceName(device))
        throw std::runtime_error("invalid interface name");
    rules.device = device;
    // Large enough for both families, as an IPv4 address fills just its first four bytes. Going to
    // binary and back gives one spelling per address: "0:0::1" becomes "::1/128".
    in6_addr bytes{};
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, server.c_str(), &bytes) == 1) {
        ::inet_ntop(AF_INET, &bytes, text, sizeof text);
        rules.ikeServers.push_back(std::string(text) + "/32");
    } else if (::inet_pton(AF_INET6, server.c_str(), &bytes) == 1) {
        ::inet_ntop(AF_INET6, &bytes, text, sizeof text);
        rules.ikeServers.push_back(std::string(text) + "/128");
    } else {
        // A host name charon resolves itself: its IKE and ESP to wherever it resolves.
        rules.ikeServers = {"0.0.0.0/0", "::/0"};
    }
    return rules;
}

void save(const std::string& path, const Recorded& recorded) {
    try {
        ProfileStore::writeFile(path, nlohmann::json{{"server", recorded.server},
                                                     {"device", recorded.device},
                                                     {"carried", recorded.carried}}
                                          .dump());
    } catch (const std::exception&) {
        throw std::runtime_error("cannot record the packet guard in " + path);
    }
}

// Ours, in root's folder; read back through the same checks all the same.
std::optional<Recorded> load(const std::string& path) {
    const auto text = ProfileStore::readFile(path);
    if (!text) return std::nullopt;
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    // Only the server is indispensable. A missing or mistyped device reads as empty, and a missing
    // or mistyped carried list as no prefixes, which rulesFor widens to all of IPv4.
    if (!record.is_object() || !record.contains("server") || !record["server"].is_string())
        return std::nullopt;
    const auto string = [&](const char* key) {
        const auto found = record.find(key);
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    Recorded recorded{string("server"), string("device"), {}};
    if (const auto carried = record.find("carried"); carried != record.end() && carried->is_array())
        for (const auto& prefix : *carried)
            if (prefix.is_string()) recorded.carried.push_back(prefix.get<std::string>());
    return recorded;
}

// Whether the owner's DNS record (PersonalDns's) tells a connection that was up.
bool recordedUp(const std::string& dnsPath) {
    const auto text = ProfileStore::readFile(dnsPath);
    if (!text) return false;
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    // The same rule as PersonalDns::recordedUp, and the two must stay alike. A record that does
    // not parse counts as up, which keeps the table in place.
    return !record.is_object() || !record.contains("sequence") || record.value("connected", false) == true;
}

} // namespace

PersonalGuard::PersonalGuard(Factory factory, const PersonalStore& store, log::CategoryLogger& log)
    : factory_(std::move(factory)), store_(store), log_(log) {}

PersonalGuard::~PersonalGuard() {
    // The guard stays with charon's tunnels, for the next vpnd.
    tablesHold_.reset();
}

std::string PersonalGuard::recordPath(uid_t owner) const {
    return store_.pathOf(owner, kGuardSuffix);
}

bool PersonalGuard::recorded(uid_t owner) const {
    return ::access(recordPath(owner).c_str(), F_OK) == 0;
}

void PersonalGuard::holdHeld() {
    // Callers hold mutex_ and have checked factory_. The guard is made at the first need and then
    // kept, even after a release.
    if (!guard_) guard_ = factory_();
    if (held_.empty()) return guard_->release();
    // charon carries one member's tunnel at a time: the latest start's.
    guard_->hold(held_.rbegin()->second);
}

void PersonalGuard::hold(uid_t owner, const std::string& server) {
    if (!factory_) return;
    const Recorded recorded{server, {}, {}};
    auto rules = rulesFor(recorded);
    // Written before the rules are held: a process that dies between the two leaves a record for
    // the next one to act on.
    save(recordPath(owner), recorded);
    {
        std::lock_guard lock(mutex_);
        held_[owner] = std::move(rules);
        try {
            holdHeld();
        } catch (const std::exception&) {
            // Back to the rules without this owner, or to a release when nobody is left. A second
            // failure is only logged, so that the bare throw below still passes on the first one.
            held_.erase(owner);
            try {
                holdHeld();
            } catch (const std::exception& e) {
                log_.error(e.what());
            }
            ::unlink(recordPath(owner).c_str());
            throw;
        }
        watch();
    }
}

// Under the lock.
void PersonalGuard::watch() {
    // One watch serves all owners; release clears it with the last of them, and the next hold
    // makes a new one.
    if (tablesHold_) return;
    tablesHold_ = std::make_unique<net::NftablesHold>(
        std::set<std::string>{net::NftablesPacketGuard::kIKEv2Table},
        net::NftablesHold::Callbacks{[this](bool always) {
                                         std::lock_guard lock(mutex_);
                                         if (guard_) guard_->reassert(always);
                                     },
                                     [this](const std::string& text) { log_.warning(text); },
                                     [this](bool whole) {
                                         // The owners are copied under the lock and told after it
                                         // is dropped, so whatever tell calls may enter this class
                                         // without locking mutex_ twice.
                                         std::vector<uid_t> owners;
                                         {
                                             std::lock_guard lock(mutex_);
                                             for (const auto& [owner, rules] : held_)
                                                 owners.push_back(owner);
                                         }
                                         for (const uid_t owner : owners)
                                             told_.tell(owner, whole);
                                     }});
}

std::string PersonalGuard::narrow(uid_t owner, const std::string& device, const std::string& carried) {
    if (!factory_) return {};
    const auto left = load(recordPath(owner));
    std::lock_guard lock(mutex_);
    const auto it = held_.find(owner);
    if (!left || it == held_.end()) return {};
    // Each of the tunnel's traffic selectors comes in an updown of its own. charon's device stays
    // its tunnel's for as long as it runs.
    Recorded recorded{left->server, device.empty() ? left->device : device, left->carried};
    if (!carried.empty() &&
        std::find(recorded.carried.begin(), recorded.carried.end(), carried) == recorded.carried.end())
        recorded.carried.push_back(carried);
    auto rules = rulesFor(recorded);
    if (rules == it->second) return recorded.device;
    // Saved before held_ changes: if the write throws, the rules held so far stay as they are.
    save(recordPath(owner), recorded);
    it->second = std::move(rules);
    holdHeld();
    return recorded.device;
}

bool PersonalGuard::holdRecorded(uid_t owner) {
    if (!factory_) return false;
    const auto left = load(recordPath(owner));
    if (!left) return false;
    // Built before the lock and before held_ is touched, so a recorded prefix or device that fails
    // the checks throws with nothing changed.
    auto rules = rulesFor(*left);
    {
        std::lock_guard lock(mutex_);
        held_[owner] = std::move(rules);
        holdHeld();
        watch();
    }
    return true;
}

void PersonalGuard::release(uid_t owner) {
    if (!factory_) return;
    std::unique_ptr<net::NftablesHold> hold;
    {
        std::lock_guard lock(mutex_);
        held_.erase(owner);
        try {
            holdHeld();
        } catch (const std::exception& e) {
            log_.error(std::string("cannot take out the packet guard: ") + e.what());
        }
        // Taken out of the member under the lock, but destroyed after it: the watch's callbacks
        // lock mutex_ too. While other owners remain, the watch stays.
        if (held_.empty()) hold = std::move(tablesHold_);
    }
    ::unlink(recordPath(owner).c_str());
    // Outside the lock: its thread may be waiting for it.
    hold.reset();
}

void PersonalGuard::releaseLeft(const std::string& stateDirectory, log::Logger& logger) {
    DIR* dir = ::opendir(stateDirectory.c_str());
    // One connection recorded as up is enough to keep the table, since it is shared by all
    // members. A directory that cannot be opened counts as none up.
    bool up = false;
    if (dir) {
        const std::string prefix = "personal-", suffix = kGuardSuffix;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
            // "personal-1000.guard" leads to "personal-1000.dns": the guard's own record does not
            // say whether the connection was up.
            const std::string dns = name.substr(0, name.size() - suffix.size()) + ".dns";
            if (recordedUp(stateDirectory + "/" + dns)) up = true;
        }
        ::closedir(dir);
    }
    if (up) return;
    try {
        net::NftablesPacketGuard(net::NftablesPacketGuard::kIKEv2Table).release();
    } catch (const std::exception& e) {
        log::CategoryLogger(logger, "vpnd.personal").error(e.what());
    }
}

} // namespace vorka::vpnd
