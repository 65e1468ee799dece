#pragma once

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <functional>
#include <optional>
#include <string>

namespace vorka::tunnel {

// What the provider asks of the system that runs it (vpnd in production, a fake in tests).
class ProviderHost {
public:
    using SettingsCompletion = tunnel::SettingsCompletion;

    virtual ~ProviderHost() = default;
    // No settings reverts them. The completion, when given, is called once with the result.
    virtual void setTunnelNetworkSettings(std::optional<TunnelNetworkSettings> settings,
                                          SettingsCompletion completion) = 0;
    virtual void cancelTunnelWithError(std::optional<std::string> error) = 0;
    // Cancels it with the kind of failure it was (whose network settings failed), for vpnd to tell.
    virtual void cancelTunnelWithFailure(const netext::ConnectionFailure& failure) {
        cancelTunnelWithError(failure.reason);
    }
    // Cancels the tunnel for a configuration the provider cannot use: retrying it is pointless.
    virtual void refuseConfiguration(const std::string& reason) { cancelTunnelWithError(reason); }
    virtual void setReasserting(bool reasserting) = 0;
    // Ends the process with that status; in production it does not return.
    virtual void exitProcess(int status) = 0;
};

} // namespace vorka::tunnel
