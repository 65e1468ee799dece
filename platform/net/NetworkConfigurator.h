#pragma once

#include "platform/net/AppliedNetwork.h"
#include "platform/net/CommandRunner.h"
#include "platform/net/DnsConfigurator.h"
#include "platform/net/TunnelNetworkSettings.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorka::net {

// Puts a tunnel's network settings into the system and takes them out again.
class NetworkConfigurator {
public:
    virtual ~NetworkConfigurator() = default;
    // Throws std::runtime_error; on failure nothing of this call stays applied. Applying again
    // first reverts what the previous call applied.
    virtual void apply(const TunnelNetworkSettings& settings) = 0;
    // Removes everything apply added; safe to call when nothing was applied.
    virtual void revert() = 0;
};

// Linux: `ip` for the device, addresses and routes; DNS through the given configurator.
// - The device is brought up with the settings' MTU and addresses.
// - An IPv4 default route becomes 0.0.0.0/1 + 128.0.0.0/1 on the device (IPv6: ::/1 + 8000::/1),
//   so the physical default route stays untouched and comes back by itself.
// - The VPN server and excluded routes go through the gateway that served the server before.
// - With a record, each change is saved there before it is made, so that adopt() in a later
//   process can take out what a crashed one left; revert() removes the record.
class LinuxNetworkConfigurator final : public NetworkConfigurator {
public:
    struct Options {
        std::string ipPath = "/usr/sbin/ip";
    };

    LinuxNetworkConfigurator(CommandRunner& runner, std::unique_ptr<DnsConfigurator> dns, Options options,
                             std::unique_ptr<NetworkRecord> record = nullptr);
    // The system's: resolved when it runs, else the resolver file.
    static std::unique_ptr<DnsConfigurator> systemDns(std::string resolvConfPath = "/etc/resolv.conf");
    ~LinuxNetworkConfigurator() override;

    void apply(const TunnelNetworkSettings& settings) override;
    void revert() override;
    // Takes over what an earlier process applied (its record), so that revert() takes it out.
    void adopt(const AppliedNetwork& left);

private:
    struct PreviousRoute {
        std::optional<std::string> gateway;
        std::string device;
    };

    std::optional<PreviousRoute> routeTo(const std::string& address, bool ipv6);
    void ip(std::vector<std::string> arguments);
    // Notes the change (in the record first) before it is made.
    void willApply(AppliedNetwork::Change change);
    void revertLocked();

    std::mutex mutex_;
    CommandRunner& runner_;
    std::unique_ptr<DnsConfigurator> dns_;
    Options options_;
    std::unique_ptr<NetworkRecord> record_;
    AppliedNetwork applied_; // undone in reverse
};

// 255.255.255.0 -> 24; throws std::invalid_argument for a mask that is not contiguous.
int prefixLengthOfMask(const std::string& mask);

} // namespace vorka::net
