/*
 * Applies the DNS servers assigned to a member's IKEv2 connection and keeps them recoverable
 * across processes through two files per uid. apply configures first and then writes the settings
 * record; recordUp rewrites that record as connected, and up_ keeps the mark for a later apply
 * until revert clears it. A new process starts with applied_ and up_ empty, so applyRecorded and
 * revert rebuild a configurator from the files. Neither container has a lock, so calls that change
 * them must not overlap.
 */
#include "vpnd/ikev2/PersonalDns.h"

#include "platform/text/JsonReader.h"
#include "vpnd/NetworkRecordFile.h"
#include "vpnd/ProfileStore.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace vorka::vpnd {

namespace {

// PersonalGuard::releaseLeft spells this ending out as a literal to find the same record, so the
// two must change together.
constexpr const char* kDnsSuffix = ".dns";
constexpr const char* kNetworkSuffix = ".network";

// With the record's sequence number, which older vpnds, reading the settings alone, pass over.
void saveDnsRecord(const std::string& path, const net::TunnelNetworkSettings& settings,
                   std::uint64_t sequence, bool up) {
    try {
        auto record = net::toJson(settings);
        record["sequence"] = sequence;
        // Left out rather than written as false: recordedUp takes a missing key as not up.
        if (up) record["connected"] = true;
        ProfileStore::writeFile(path, record.dump());
    } catch (const std::exception&) {
        throw std::runtime_error("cannot record the DNS servers in " + path);
    }
}

// Ours, in root's folder; read back through the same checks as a push all the same.
std::optional<net::TunnelNetworkSettings> loadDnsRecord(const std::string& path) {
    const auto text = ProfileStore::readFile(path);
    if (!text) return std::nullopt;
    try {
        return net::fromJson(text::readJsonOrThrow(*text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

PersonalDns::PersonalDns(RecordedConfiguratorFactory factory, const PersonalStore& store, log::Logger& logger,
                         log::CategoryLogger& log, Sequence sequence)
    : factory_(std::move(factory)), store_(store), logger_(logger), log_(log),
      sequence_(std::move(sequence)) {}

std::string PersonalDns::recordPath(uid_t owner) const {
    return store_.pathOf(owner, kDnsSuffix);
}

std::string PersonalDns::networkPath(uid_t owner) const {
    return store_.pathOf(owner, kNetworkSuffix);
}

std::unique_ptr<net::NetworkConfigurator> PersonalDns::configurator(uid_t owner) {
    auto configurator = factory_(networkPath(owner));
    if (const auto left = NetworkRecordFile::read(networkPath(owner), logger_)) configurator->adopt(*left);
    return configurator;
}

void PersonalDns::apply(uid_t owner, const net::TunnelNetworkSettings& settings) {
    if (settings.dns && !settings.dns->servers.empty()) {
        // operator[] makes a null entry before configurator runs; if that throws, the null stays,
        // which is why leave and revert test the pointer.
        auto& applier = applied_[owner];
        if (!applier) applier = configurator(owner);
        applier->apply(settings);
        // Its DNS filter is made again at once after another program's flush of nftables.
        applier->hold([this, owner](bool whole) { told_.tell(owner, whole); });
    }
    // Reached only once the servers are in place, so a throw above writes no record. Settings
    // without servers come straight here.
    saveDnsRecord(recordPath(owner), settings, sequence_(owner), up_.count(owner) > 0);
}

void PersonalDns::recordUp(uid_t owner) {
    up_.insert(owner);
    const auto settings = loadDnsRecord(recordPath(owner));
    saveDnsRecord(recordPath(owner), settings.value_or(net::TunnelNetworkSettings{}), sequence_(owner), true);
}

bool PersonalDns::recordedUp(uid_t owner) const {
    const auto text = ProfileStore::readFile(recordPath(owner));
    if (!text) return false;
    // With exceptions off, broken JSON becomes a discarded value, which is no object and so counts
    // as up. {"sequence": 7} gives false; {"sequence": 7, "connected": true} and {} give true.
    const auto record = nlohmann::json::parse(*text, nullptr, false);
    // An older vpnd's record (unnumbered) tells a connection up, as that vpnd meant it.
    return !record.is_object() || !record.contains("sequence") || record.value("connected", false) == true;
}

bool PersonalDns::applyRecorded(uid_t owner, std::optional<std::uint32_t> reqid) {
    auto recordedSettings = loadDnsRecord(recordPath(owner));
    if (!recordedSettings || !factory_) return false;
    if (!recordedSettings->dns || recordedSettings->dns->servers.empty()) return true;
    // With 5 recorded, a reqid of 7 goes into the record before it is applied; no reqid, or 5
    // again, leaves the record alone.
    if (reqid && reqid != recordedSettings->ipsecReqid) {
        recordedSettings->ipsecReqid = reqid;
        saveDnsRecord(recordPath(owner), *recordedSettings, sequence_(owner), up_.count(owner) > 0);
    }
    // Kept in a local until applyInPlace and hold have both succeeded: if either throws, applied_
    // stays as it was.
    auto applier = configurator(owner);
    applier->applyInPlace(*recordedSettings);
    applier->hold([this, owner](bool whole) { told_.tell(owner, whole); });
    applied_[owner] = std::move(applier);
    return true;
}

bool PersonalDns::recorded(uid_t owner) const {
    return exists(recordPath(owner));
}

bool PersonalDns::left(uid_t owner) const {
    // Either file is enough: apply writes the settings record last, so a process that died before
    // that may leave only the other.
    return recorded(owner) || exists(networkPath(owner));
}

namespace {
// The owners of the ".network" records in `directory`.
std::vector<uid_t> networkRecordOwners(const std::string& directory) {
    std::vector<uid_t> owners;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return owners;
    const std::string prefix = "personal-", suffix = kNetworkSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        // "personal-1000.network" has 21 characters; less 9 and 8, that leaves the 4 of "1000".
        // The prefix ends in a dash the suffix lacks, so they cannot overlap and the length cannot
        // wrap.
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (number.empty() || number.size() > 10 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        owners.push_back(static_cast<uid_t>(std::stoull(number)));
    }
    ::closedir(dir);
    return owners;
}
} // namespace

bool PersonalDns::anyLeft(const std::string& stateDirectory) {
    return !networkRecordOwners(stateDirectory).empty();
}

std::vector<uid_t> PersonalDns::leftOwners() const {
    return networkRecordOwners(store_.directory());
}

void PersonalDns::revert(uid_t owner) {
    up_.erase(owner);
    ::unlink(recordPath(owner).c_str());
    std::unique_ptr<net::NetworkConfigurator> applier;
    // The entry leaves the map before its revert runs, so a failure leaves no configurator behind.
    // Without an entry, configurator adopts the .network record to undo an earlier process's
    // changes.
    if (const auto it = applied_.find(owner); it != applied_.end()) {
        applier = std::move(it->second);
        applied_.erase(it);
    } else if (factory_ && exists(networkPath(owner))) {
        applier = configurator(owner);
    }
    if (!applier) return;
    try {
        applier->revert();
    } catch (const std::exception& e) {
        log_.error(std::string("cannot take out the DNS servers: ") + e.what());
    }
}

void PersonalDns::leave(uid_t owner) {
    const auto it = applied_.find(owner);
    if (it == applied_.end()) return;
    if (it->second) it->second->leave();
    applied_.erase(it);
}

} // namespace vorka::vpnd
