#pragma once

#include "platform/net/AppliedNetwork.h"
#include "platform/net/TunnelNetworkSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorka::net {

// A line for the log about something left as it was; the configurators have no log of their own.
using Notice = std::function<void(const std::string&)>;

// Points the system's name resolution at the tunnel's DNS servers and back.
class DnsConfigurator {
public:
    virtual ~DnsConfigurator() = default;
    // Throws std::runtime_error.
    virtual void apply(const std::string& interfaceName, const DNSSettings& dns) = 0;
    // Undoes apply; safe to call when nothing was applied.
    virtual void revert() = 0;
    // Undoes apply on the way to another apply for the same tunnel: what only has to hold
    // between the two (the DNS filter) may stay until that apply or a revert.
    virtual void revertBeforeApply() { revert(); }
    // Where the kernel carries the tunnel's ESP (the device apply() is given is the uplink): the
    // reqid of the IPsec SA lookups to its servers must go into, for the applies that follow.
    virtual void reachedThroughIpsec(std::optional<std::uint32_t> /*reqid*/) {}
    // Which resolver it drives, for the record of what was applied.
    virtual AppliedNetwork::Dns::Via via() const = 0;
    // Takes over what an earlier process applied to `interfaceName`, so that revert() undoes it.
    virtual void adopt(const std::string& interfaceName) = 0;
    // The link's own settings that apply() would replace on `interfaceName`, read now and kept for
    // the revert; none when it replaces nothing of the link's. Throws std::runtime_error.
    virtual std::optional<LinkDns> linkBefore(const std::string& /*interfaceName*/) { return std::nullopt; }
    // Takes over an earlier process's copy of them, with adopt().
    virtual void adoptLinkBefore(const LinkDns& /*before*/) {}
    // Takes over the servers an earlier process's apply gave the link (the record's plain
    // addresses), with adopt(): revert() then keeps what was set since, as that process would.
    virtual void adoptServers(const std::vector<std::string>& /*servers*/) {}
    // Makes again a packet filter it holds that another program removed. Throws std::runtime_error.
    virtual void reassertFilter() {}
    // The servers the system's resolver names now (after a revert: those it went back to), as
    // written there; none when it cannot tell.
    virtual std::vector<std::string> namedServers() const { return {}; }
    void onNotice(Notice notice) { notice_ = std::move(notice); }

protected:
    void note(const std::string& text) const {
        if (notice_) notice_(text);
    }

private:
    Notice notice_;
};

// The servers of the "nameserver" lines of the resolver file at `path`; none when it cannot be read.
std::vector<std::string> fileServers(const std::string& path);

// Writes a resolver file of its own and restores the previous one on revert. The previous file
// (or symbolic link) is kept beside it under `backupPath`, so a crash leaves it recoverable: a
// later apply keeps an existing backup, and revert restores it even in a new process. A file of
// ours with no backup beside it means there was none before: revert removes it. The backup goes
// back only while the file still holds what we wrote (in a new process: our header, for the
// adopted device); a file someone wrote since is newer and stays, and the backup is dropped. A
// file someone deleted since is no newer one: the backup is kept until it has been put back.
class ResolvConfDnsConfigurator final : public DnsConfigurator {
public:
    explicit ResolvConfDnsConfigurator(std::string path = "/etc/resolv.conf", std::string backupPath = {});
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::file; }
    void adopt(const std::string& interfaceName) override { adopted_ = interfaceName; }
    std::vector<std::string> namedServers() const override { return fileServers(path_); }
    // While applied: when another program has replaced the file since, keeps theirs as the one
    // revert() restores and writes ours again. True when it did; throws std::runtime_error when
    // ours cannot be put back.
    bool reassert();
    // In a new process: takes the file as applied when it is ours and the one from before is
    // kept, so that reassert() holds it. True when it did.
    bool resume();

    // The first kMaxServers servers and what fits the search list; the rest is dropped.
    static std::string fileContent(const std::string& interfaceName, const DNSSettings& dns);
    // What of `dns` that file holds; what it leaves out is told to `note`.
    static DNSSettings heldInFile(const DNSSettings& dns, const Notice& note);
    static constexpr size_t kMaxServers = 3;        // glibc reads no more (MAXNS)
    static constexpr size_t kMaxSearchDomains = 6;  // what every resolver library takes
    static constexpr size_t kMaxSearchLength = 256; // the whole list, as older libraries cut it

private:
    bool stillOurs() const;
    void saveBackup();

    std::string path_;
    std::string backupPath_;
    std::string written_; // what apply wrote; empty in a process that did not
    std::string adopted_;
};

// systemd-resolved over its D-Bus interface: per-link servers and domains; a match domain ""
// makes the link the resolver for every name ("~."). Revert leaves the link as it is when its
// servers are no longer the ones apply set (someone else set theirs since).
class ResolvedDnsConfigurator final : public DnsConfigurator {
public:
    // Empty: the system bus.
    explicit ResolvedDnsConfigurator(std::string busAddress = {});
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::resolved; }
    void adopt(const std::string& interfaceName) override { interface_ = interfaceName; }
    // The link's servers, domains and default-route flag: they go back at the revert in place of
    // the tunnel's, so that a link the tunnel shares (the uplink, where it has no device of its
    // own) keeps what its manager gave it.
    std::optional<LinkDns> linkBefore(const std::string& interfaceName) override;
    void adoptLinkBefore(const LinkDns& before) override {
        before_ = before;
        beforeLink_ = interface_;
    }
    void adoptServers(const std::vector<std::string>& servers) override;
    // Every server resolved holds, for any link or none.
    std::vector<std::string> namedServers() const override;

private:
    std::string busAddress_;
    std::string interface_;
    std::optional<LinkDns> before_;
    std::string beforeLink_;
    std::vector<std::pair<int, std::string>> servers_; // family and bytes, as apply set them
};

// What of a server's DNS settings a resolver can take: servers that are IPv4 or IPv6 addresses
// and nothing else, domain names that are names, each once. What is dropped is told to `note`.
DNSSettings usableDns(const DNSSettings& dns, const Notice& note);
bool isDnsServerAddress(const std::string& text);
// Labels of letters, digits, '-' and '_' (1 to 63 bytes, no '-' first), 253 bytes at most.
bool isDomainName(const std::string& text);

// True when systemd-resolved answers on this machine (its socket takes a connection).
bool systemdResolvedRunning(const std::string& socketPath = "/run/systemd/resolve/io.systemd.Resolve");

} // namespace vorka::net
