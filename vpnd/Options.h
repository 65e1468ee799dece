#pragma once

#include "vpnd/PersonalVPN.h"
#include "vpnd/Server.h"
#include "vpnd/TunnelProfiles.h"

#include <optional>
#include <string>
#include <vector>

namespace vorka::vpnd {

struct DaemonOptions {
    ServerOptions server;
    TunnelOptions tunnel;
    PersonalOptions personal;
    std::string stateDirectory = "/var/lib/app.vorka.client";
    std::string settingsRecord; // where the recording settings applier notes its calls
    std::string resolvConf = "/etc/resolv.conf"; // the resolver file, when resolved does not run
};

// Parses the command line; throws std::invalid_argument with a usage hint.
DaemonOptions parseOptions(const std::vector<std::string>& arguments);
extern const char* const kUsage;

} // namespace vorka::vpnd
