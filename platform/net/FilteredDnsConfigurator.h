#pragma once

#include "platform/net/DnsConfigurator.h"
#include "platform/net/DnsFilter.h"

#include <memory>
#include <string>
#include <vector>

namespace vorka::net {

// A resolver's configurator whose tunnel servers come with the DNS filter: held before they go
// in, released once they are out (or could not go in), so that no lookup leaves outside the
// tunnel while they are in place, whoever rewrites the resolver meanwhile. Released at the end,
// they stay refused for a resolver time-out more (but one the restored resolver names: the
// member's own router, say), and the next tunnel holds only its own. New servers in place of
// others are let through beside them until the resolver names the new ones. Every revert
// releases, also in a process that held nothing: a filter an earlier, crashed run left goes with
// its DNS, and an ended tunnel's refusal stays until it expires.
class FilteredDnsConfigurator final : public DnsConfigurator {
public:
    FilteredDnsConfigurator(std::unique_ptr<DnsConfigurator> resolver, std::unique_ptr<DnsFilter> filter);
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    void reachedThroughIpsec(std::optional<std::uint32_t> reqid) override { ipsecReqid_ = reqid; }
    // The filter stays: the next apply replaces it in one step, so that nothing leaves outside
    // the tunnel while its settings are applied again.
    void revertBeforeApply() override { resolver_->revert(); }
    AppliedNetwork::Dns::Via via() const override { return resolver_->via(); }
    void adopt(const std::string& interfaceName) override { resolver_->adopt(interfaceName); }
    // The link's own settings go into the record, for a later process to put back or keep.
    std::optional<LinkDns> linkBefore(const std::string& interfaceName) override {
        return resolver_->linkBefore(interfaceName);
    }
    void adoptLinkBefore(const LinkDns& before) override { resolver_->adoptLinkBefore(before); }
    // An earlier process's servers, which its filter held: refused at the revert as its own.
    void adoptServers(const std::vector<std::string>& servers) override {
        resolver_->adoptServers(servers);
        held_ = servers;
    }
    std::vector<std::string> namedServers() const override { return resolver_->namedServers(); }
    void reassertFilter() override;

private:
    void release();

    std::unique_ptr<DnsConfigurator> resolver_;
    std::unique_ptr<DnsFilter> filter_;
    std::optional<std::uint32_t> ipsecReqid_;
    std::vector<std::string> held_; // the servers the filter lets through now, as this process held it
    std::string heldDevice_;        // and through which device
};

} // namespace vorka::net
