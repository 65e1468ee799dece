#pragma once

#include "platform/net/AppliedNetwork.h"
#include "platform/net/CommandRunner.h"
#include "platform/net/TunnelNetworkSettings.h"

#include <memory>
#include <string>

namespace vorka::net {

// Points the system's name resolution at the tunnel's DNS servers and back.
class DnsConfigurator {
public:
    virtual ~DnsConfigurator() = default;
    // Throws std::runtime_error.
    virtual void apply(const std::string& interfaceName, const DNSSettings& dns) = 0;
    // Undoes apply; safe to call when nothing was applied.
    virtual void revert() = 0;
    // Which resolver it drives, for the record of what was applied.
    virtual AppliedNetwork::Dns::Via via() const = 0;
    // Takes over what an earlier process applied to `interfaceName`, so that revert() undoes it.
    virtual void adopt(const std::string& interfaceName) = 0;
};

// Writes a resolver file of its own and restores the previous one on revert. The previous file
// (or symbolic link) is kept beside it under `backupPath`, so a crash leaves it recoverable: a
// later apply keeps an existing backup, and revert restores it even in a new process. A file of
// ours with no backup beside it means there was none before: revert removes it.
class ResolvConfDnsConfigurator final : public DnsConfigurator {
public:
    explicit ResolvConfDnsConfigurator(std::string path = "/etc/resolv.conf", std::string backupPath = {});
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::file; }
    void adopt(const std::string&) override {} // the backup beside the file is all it needs

    static std::string fileContent(const std::string& interfaceName, const DNSSettings& dns);

private:
    std::string path_;
    std::string backupPath_;
};

// systemd-resolved through resolvectl: per-link servers and domains; a match domain "" makes the
// link the resolver for every name ("~.").
class ResolvedDnsConfigurator final : public DnsConfigurator {
public:
    explicit ResolvedDnsConfigurator(CommandRunner& runner,
                                     std::string resolvectlPath = "/usr/bin/resolvectl");
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::resolved; }
    void adopt(const std::string& interfaceName) override { interface_ = interfaceName; }

private:
    void run(const std::vector<std::string>& argv);

    CommandRunner& runner_;
    std::string resolvectl_;
    std::string interface_;
};

// True when systemd-resolved answers on this machine.
bool systemdResolvedRunning();

} // namespace vorka::net
