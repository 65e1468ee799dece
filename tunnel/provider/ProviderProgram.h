#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <functional>
#include <memory>
#include <string>

namespace vorka::tunnel {

// The provider as a program under vpnd: one JSON object per line on the descriptor vpnd gave it.
struct ProviderProgramOptions {
    std::function<std::unique_ptr<OpenVPNAdapter>()> makeAdapter;
    std::function<std::unique_ptr<ReachabilityTracker>()> makeReachability;
    std::string bundleIdentifier = "app.vorka.client.systemextension";
};

// Parses "--vpnd-fd N", serves vpnd until a stop path ends the process; returns the exit status
// only when the arguments are wrong.
int runProviderProgram(int argc, char** argv, ProviderProgramOptions options);

} // namespace vorka::tunnel
