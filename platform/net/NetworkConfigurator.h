#pragma once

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
class LinuxNetworkConfigurator final : public NetworkConfigurator {
public:
    struct Options {
        std::string ipPath = "/usr/sbin/ip";
    };

    LinuxNetworkConfigurator(CommandRunner& runner, std::unique_ptr<DnsConfigurator> dns, Options options);
    // The system's: resolved when it runs, else /etc/resolv.conf.
    static std::unique_ptr<LinuxNetworkConfigurator>
    makeDefault(std::string resolvConfPath = "/etc/resolv.conf");
    ~LinuxNetworkConfigurator() override;

    void apply(const TunnelNetworkSettings& settings) override;
    void revert() override;

private:
    struct PreviousRoute {
        std::optional<std::string> gateway;
        std::string device;
    };

    std::optional<PreviousRoute> routeTo(const std::string& address, bool ipv6);
    void ip(std::vector<std::string> arguments);
    void addUndo(std::vector<std::string> arguments);
    void revertLocked();

    std::mutex mutex_;
    CommandRunner& runner_;
    std::unique_ptr<DnsConfigurator> dns_;
    Options options_;
    std::vector<std::vector<std::string>> undo_; // `ip` arguments, run in reverse
    bool dnsApplied_ = false;
};

// 255.255.255.0 -> 24; throws std::invalid_argument for a mask that is not contiguous.
int prefixLengthOfMask(const std::string& mask);

} // namespace vorka::net
