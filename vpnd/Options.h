#pragma once

#include "vpnd/Server.h"
#include "vpnd/ikev2/PersonalVPN.h"
#include "vpnd/openvpn/TunnelProfiles.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::vpnd {

inline constexpr std::string_view kResolverSocket = "/run/app.vorka.client.resolver/resolver.sock";

struct DaemonOptions {
    ServerOptions server;
    TunnelOptions tunnel;
    PersonalOptions personal;
    std::string stateDirectory = "/var/lib/app.vorka.client";
    std::string settingsRecord; // where the recording settings applier notes its calls
    // A resolver file of vpnd's own, written even when systemd-resolved runs and not watched for
    // other programs' writes: the tests' and the demo's, in a network namespace nobody else writes.
    std::optional<std::string> resolvConf;
    // Where vorka-resolver listens, which writes /etc/resolv.conf when systemd-resolved does not
    // run and no --resolv-conf is given. vpnd never writes /etc/resolv.conf itself.
    std::optional<std::string> resolverSocket = std::string(kResolverSocket);
    // Read for the tunnels' system configuration (options.tunnel.system) before the command
    // line's own values are applied.
    std::string configFile = kSystemConfigurationFile;
    // Only take out what an earlier run left, then exit.
    bool restoreLeftOnly = false;
};

// Thrown for --help: the caller prints kUsage and exits 0.
struct HelpRequested {};
// Thrown for --version: the caller prints its version and exits 0.
struct VersionRequested {};

// Parses the command line and reads the configuration file; throws std::invalid_argument with a
// usage hint, std::runtime_error when the configuration file is refused.
DaemonOptions parseOptions(const std::vector<std::string>& arguments);
extern const char* const kUsage;

} // namespace vorka::vpnd
