#include "platform/net/NetworkConfigurator.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <net/if.h>
#include <stdexcept>

namespace vorka::net {

namespace {

void requireAddress(const std::string& text, bool ipv6, const char* what) {
    unsigned char buffer[16];
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), buffer) != 1)
        throw std::runtime_error(std::string("invalid ") + what + " \"" + text + "\"");
}

bool isIPv4(const std::string& text) {
    unsigned char buffer[4];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

void requireInterfaceName(const std::string& name) {
    if (!validInterfaceName(name)) throw std::runtime_error("invalid interface name \"" + name + "\"");
}

} // namespace

namespace {
// apply() reports every bad value as a runtime_error, masks included.
int maskLength(const std::string& mask) {
    try {
        return prefixLengthOfMask(mask);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
}
} // namespace

int prefixLengthOfMask(const std::string& mask) {
    in_addr address{};
    if (inet_pton(AF_INET, mask.c_str(), &address) != 1)
        throw std::invalid_argument("invalid mask \"" + mask + "\"");
    uint32_t bits = ntohl(address.s_addr);
    int length = 0;
    while (length < 32 && (bits & (0x80000000u >> length)))
        ++length;
    if (length < 32 && (bits << length) != 0) throw std::invalid_argument("invalid mask \"" + mask + "\"");
    return length;
}

LinuxNetworkConfigurator::LinuxNetworkConfigurator(CommandRunner& runner,
                                                   std::unique_ptr<DnsConfigurator> dns, Options options,
                                                   std::unique_ptr<NetworkRecord> record)
    : runner_(runner), dns_(std::move(dns)), options_(std::move(options)), record_(std::move(record)) {}

std::unique_ptr<DnsConfigurator> LinuxNetworkConfigurator::systemDns(std::string resolvConfPath) {
    if (systemdResolvedRunning())
        return std::make_unique<ResolvedDnsConfigurator>(ProcessCommandRunner::shared());
    return std::make_unique<ResolvConfDnsConfigurator>(std::move(resolvConfPath));
}

LinuxNetworkConfigurator::~LinuxNetworkConfigurator() = default;

void LinuxNetworkConfigurator::ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), options_.ipPath);
    auto result = runner_.run(arguments);
    if (!result.ok()) {
        std::string output = result.output;
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        throw std::runtime_error(joinArguments(arguments) + " failed: " + output);
    }
}

void LinuxNetworkConfigurator::willApply(AppliedNetwork::Change change) {
    applied_.changes.push_back(std::move(change));
    if (record_) record_->save(applied_);
}

void LinuxNetworkConfigurator::adopt(const AppliedNetwork& left) {
    std::lock_guard lock(mutex_);
    applied_ = left;
    if (left.dns) dns_->adopt(left.dns->link);
}

std::optional<LinuxNetworkConfigurator::PreviousRoute>
LinuxNetworkConfigurator::routeTo(const std::string& address, bool ipv6) {
    auto result = runner_.run({options_.ipPath, "-j", ipv6 ? "-6" : "-4", "route", "get", address});
    if (!result.ok()) return std::nullopt;
    auto routes = nlohmann::json::parse(result.output, nullptr, false);
    if (!routes.is_array() || routes.empty() || !routes[0].is_object()) return std::nullopt;
    const auto& route = routes[0];
    if (!route.contains("dev") || !route["dev"].is_string()) return std::nullopt;
    PreviousRoute previous{std::nullopt, route["dev"].get<std::string>()};
    if (route.contains("gateway") && route["gateway"].is_string())
        previous.gateway = route["gateway"].get<std::string>();
    return previous;
}

void LinuxNetworkConfigurator::apply(const TunnelNetworkSettings& settings) {
    std::lock_guard lock(mutex_);
    revertLocked();

    const std::string& device = settings.interfaceName;
    requireInterfaceName(device);
    if (settings.mtu && (*settings.mtu < 576 || *settings.mtu > 65535))
        throw std::runtime_error("invalid MTU " + std::to_string(*settings.mtu));
    if (settings.ipv4) {
        if (settings.ipv4->addresses.size() != settings.ipv4->subnetMasks.size())
            throw std::runtime_error("every IPv4 address needs a subnet mask");
        for (const auto& a : settings.ipv4->addresses)
            requireAddress(a, false, "IPv4 address");
        for (const auto& m : settings.ipv4->subnetMasks)
            maskLength(m);
        for (const auto* list : {&settings.ipv4->includedRoutes, &settings.ipv4->excludedRoutes})
            for (const auto& r : *list) {
                requireAddress(r.destination, false, "route destination");
                maskLength(r.subnetMask);
            }
    }
    if (settings.ipv6) {
        if (settings.ipv6->addresses.size() != settings.ipv6->prefixLengths.size())
            throw std::runtime_error("every IPv6 address needs a prefix length");
        for (const auto& a : settings.ipv6->addresses)
            requireAddress(a, true, "IPv6 address");
        for (const auto* list : {&settings.ipv6->includedRoutes, &settings.ipv6->excludedRoutes})
            for (const auto& r : *list)
                requireAddress(r.destination, true, "route destination");
    }
    const bool serverIsIPv4 = isIPv4(settings.tunnelRemoteAddress);
    if (!serverIsIPv4 && !settings.tunnelRemoteAddress.empty())
        requireAddress(settings.tunnelRemoteAddress, true, "server address");

    try {
        // Asked before any route of ours exists: the way to the server outside the tunnel.
        std::optional<PreviousRoute> toServer;
        if (!settings.tunnelRemoteAddress.empty())
            toServer = routeTo(settings.tunnelRemoteAddress, !serverIsIPv4);
        if (toServer && toServer->device == device) toServer.reset();

        // DNS servers alone (an IKEv2 responder's) leave the device as it is.
        if (settings.mtu || settings.ipv4 || settings.ipv6) {
            std::vector<std::string> link{"link", "set", "dev", device};
            if (settings.mtu) link.insert(link.end(), {"mtu", std::to_string(*settings.mtu)});
            link.push_back("up");
            ip(link);
        }

        auto viaPrevious = [&](const std::string& destination, bool ipv6) {
            if (!toServer) return;
            std::vector<std::string> route{ipv6 ? "-6" : "-4", "route", "replace", destination};
            if (toServer->gateway) route.insert(route.end(), {"via", *toServer->gateway});
            route.insert(route.end(), {"dev", toServer->device});
            willApply({AppliedNetwork::Change::Kind::route, ipv6, destination, toServer->device});
            ip(route);
        };
        auto onDevice = [&](const std::string& destination, bool ipv6) {
            willApply({AppliedNetwork::Change::Kind::route, ipv6, destination, device});
            ip({ipv6 ? "-6" : "-4", "route", "replace", destination, "dev", device});
        };

        if (!settings.tunnelRemoteAddress.empty())
            viaPrevious(settings.tunnelRemoteAddress + (serverIsIPv4 ? "/32" : "/128"), !serverIsIPv4);

        if (settings.ipv4) {
            const auto& v4 = *settings.ipv4;
            for (size_t i = 0; i < v4.addresses.size(); ++i) {
                std::string address = v4.addresses[i] + "/" + std::to_string(maskLength(v4.subnetMasks[i]));
                willApply({AppliedNetwork::Change::Kind::address, false, address, device});
                ip({"-4", "addr", "replace", address, "dev", device});
            }
            for (const auto& r : v4.includedRoutes) {
                int length = maskLength(r.subnetMask);
                if (length == 0) {
                    onDevice("0.0.0.0/1", false);
                    onDevice("128.0.0.0/1", false);
                } else {
                    onDevice(r.destination + "/" + std::to_string(length), false);
                }
            }
            for (const auto& r : v4.excludedRoutes)
                if (serverIsIPv4)
                    viaPrevious(r.destination + "/" + std::to_string(maskLength(r.subnetMask)), false);
        }
        if (settings.ipv6) {
            const auto& v6 = *settings.ipv6;
            for (size_t i = 0; i < v6.addresses.size(); ++i) {
                std::string address = v6.addresses[i] + "/" + std::to_string(v6.prefixLengths[i]);
                willApply({AppliedNetwork::Change::Kind::address, true, address, device});
                ip({"-6", "addr", "replace", address, "dev", device});
            }
            for (const auto& r : v6.includedRoutes) {
                if (r.prefixLength == 0) {
                    onDevice("::/1", true);
                    onDevice("8000::/1", true);
                } else {
                    onDevice(r.destination + "/" + std::to_string(r.prefixLength), true);
                }
            }
        }
        if (settings.dns && !settings.dns->servers.empty()) {
            applied_.dns = AppliedNetwork::Dns{dns_->via(), device};
            if (record_) record_->save(applied_);
            dns_->apply(device, *settings.dns);
        }
    } catch (const std::exception&) {
        revertLocked();
        throw;
    }
}

void LinuxNetworkConfigurator::revertLocked() {
    // The device may be gone already and taken its addresses and routes with it, so a failing
    // removal is no error; the rest is still removed.
    for (auto it = applied_.changes.rbegin(); it != applied_.changes.rend(); ++it) {
        const bool address = it->kind == AppliedNetwork::Change::Kind::address;
        runner_.run({options_.ipPath, it->ipv6 ? "-6" : "-4", address ? "addr" : "route", "del", it->prefix,
                     "dev", it->device});
    }
    // Always asked: it also restores what a crashed earlier run left behind.
    dns_->revert();
    applied_ = {};
    if (record_) record_->remove();
}

void LinuxNetworkConfigurator::revert() {
    std::lock_guard lock(mutex_);
    revertLocked();
}

} // namespace vorka::net
