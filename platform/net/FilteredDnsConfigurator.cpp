#include "platform/net/FilteredDnsConfigurator.h"

#include "platform/net/IpAddress.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vorka::net {

FilteredDnsConfigurator::FilteredDnsConfigurator(std::unique_ptr<DnsConfigurator> resolver,
                                                 std::unique_ptr<DnsFilter> filter)
    : resolver_(std::move(resolver)), filter_(std::move(filter)) {
    resolver_->onNotice([this](const std::string& text) { note(text); });
}

void FilteredDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    // Servers that change (a re-apply with others) are let through together until the resolver
    // names the new ones: a lookup that read the old ones meanwhile is answered, not refused.
    std::vector<std::string> wanted;
    for (const auto& server : dns.servers)
        if (std::find(wanted.begin(), wanted.end(), server) == wanted.end()) wanted.push_back(server);
    std::vector<std::string> during = held_;
    for (const auto& server : wanted)
        if (std::find(during.begin(), during.end(), server) == during.end()) during.push_back(server);
    filter_->hold(interfaceName, ipsecReqid_, during);
    held_ = during;
    heldDevice_ = interfaceName;
    try {
        resolver_->apply(interfaceName, dns);
    } catch (...) {
        // No filter without the tunnel's servers: the machine keeps its own DNS.
        try {
            release();
        } catch (const std::exception& e) {
            note(e.what());
        }
        throw;
    }
    // Nothing of the earlier servers to drop: what is held is what is wanted.
    if (during.size() == wanted.size()) return;
    filter_->hold(interfaceName, ipsecReqid_, wanted);
    held_ = wanted;
}

void FilteredDnsConfigurator::reassertFilter() {
    if (!held_.empty()) filter_->hold(heldDevice_, ipsecReqid_, held_);
}

void FilteredDnsConfigurator::release() {
    filter_->release();
    held_.clear();
}

void FilteredDnsConfigurator::revert() {
    // The resolver first: until its own file is back, lookups still meet the filter.
    std::exception_ptr failed;
    try {
        resolver_->revert();
    } catch (...) {
        failed = std::current_exception();
    }
    // Its servers stay refused a while: a lookup in flight retries them by the uplink. Not one the
    // resolver now names again (the member's router, which an office's tunnel named too): its
    // lookups would fail for the while.
    std::vector<std::string> ended;
    if (!held_.empty()) {
        std::vector<std::string> named;
        for (const auto& server : resolver_->namedServers())
            if (const auto address = packetAddress(server)) named.push_back(address->text);
        for (const auto& server : std::exchange(held_, {})) {
            const auto address = packetAddress(server);
            if (!address || std::find(named.begin(), named.end(), address->text) == named.end())
                ended.push_back(server);
        }
    }
    filter_->releaseRefusing(ended);
    if (failed) std::rethrow_exception(failed);
}

} // namespace vorka::net
