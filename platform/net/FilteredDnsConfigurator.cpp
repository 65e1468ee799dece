#include "platform/net/FilteredDnsConfigurator.h"

#include <exception>

namespace vorka::net {

FilteredDnsConfigurator::FilteredDnsConfigurator(std::unique_ptr<DnsConfigurator> resolver,
                                                 std::unique_ptr<DnsFilter> filter)
    : resolver_(std::move(resolver)), filter_(std::move(filter)) {
    resolver_->onNotice([this](const std::string& text) { note(text); });
}

void FilteredDnsConfigurator::apply(const std::string& interfaceName, const DNSSettings& dns) {
    filter_->hold(interfaceName, ipsecReqid_, dns.servers);
    try {
        resolver_->apply(interfaceName, dns);
    } catch (...) {
        // No filter without the tunnel's servers: the machine keeps its own DNS.
        try {
            filter_->release();
        } catch (const std::exception& e) {
            note(e.what());
        }
        throw;
    }
}

void FilteredDnsConfigurator::revert() {
    // The resolver first: until its own file is back, lookups still meet the filter.
    std::exception_ptr failed;
    try {
        resolver_->revert();
    } catch (...) {
        failed = std::current_exception();
    }
    filter_->release();
    if (failed) std::rethrow_exception(failed);
}

} // namespace vorka::net
