#include "vpnd/ikev2/PersonalDns.h"

#include "platform/text/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace vorka::vpnd {

namespace {

constexpr const char* kDnsSuffix = ".dns";

void saveDnsRecord(const std::string& path, const net::TunnelNetworkSettings& settings) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << net::toJson(settings).dump();
        out.flush();
        if (!out) throw std::runtime_error("cannot record the DNS servers in " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot record the DNS servers in " + path);
}

// Ours, in root's folder; read back through the same checks as a push all the same.
std::optional<net::TunnelNetworkSettings> loadDnsRecord(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    try {
        auto settings =
            net::fromJson(text::readJsonOrThrow(std::string(std::istreambuf_iterator<char>(in), {})));
        if (!settings.dns || settings.dns->servers.empty()) return std::nullopt;
        return settings;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

PersonalDns::PersonalDns(NetworkConfiguratorFactory factory, const PersonalStore& store,
                         log::CategoryLogger& log)
    : factory_(std::move(factory)), store_(store), log_(log) {}

std::string PersonalDns::recordPath(uid_t owner) const {
    return store_.pathOf(owner, kDnsSuffix);
}

void PersonalDns::apply(uid_t owner, const net::TunnelNetworkSettings& settings) {
    auto& applier = applied_[owner];
    if (!applier) applier = factory_();
    applier->apply(settings);
    saveDnsRecord(recordPath(owner), settings);
}

bool PersonalDns::applyRecorded(uid_t owner) {
    const auto left = loadDnsRecord(recordPath(owner));
    if (!left || !factory_) return false;
    auto applier = factory_();
    applier->apply(*left);
    applied_[owner] = std::move(applier);
    return true;
}

bool PersonalDns::recorded(uid_t owner) const {
    return ::access(recordPath(owner).c_str(), F_OK) == 0;
}

void PersonalDns::revert(uid_t owner, bool keepRecord) {
    if (!keepRecord) ::unlink(recordPath(owner).c_str());
    const auto it = applied_.find(owner);
    if (it == applied_.end()) return;
    auto applier = std::move(it->second);
    applied_.erase(it);
    if (!applier) return;
    try {
        applier->revert();
    } catch (const std::exception& e) {
        log_.error(std::string("cannot take out the DNS servers: ") + e.what());
    }
}

} // namespace vorka::vpnd
