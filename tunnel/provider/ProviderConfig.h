#pragma once

#include "api/transport/Endpoint.h"
#include "platform/crypto/CryptionManager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorka::tunnel {

// What the system hands the provider at start: the saved profile's protocol, and what vpnd
// decides itself.
struct ProtocolConfiguration {
    std::optional<nlohmann::json> providerConfiguration;
    std::optional<std::string> serverAddress;
    // The user whose profile this is; the hand-off folder belongs to that user.
    std::optional<uid_t> profileOwner;
    // vpnd's own configuration: a member who saves a profile chooses neither. The profile's
    // "baseURL" entry is not read.
    std::string apiBaseURL;
    std::string handoffFolder;
    // vpnd started this run for an on-demand rule; the owner did not ask for it.
    bool onDemand = false;
};

// The provider's reading of its configuration.
struct ProviderConfig {
    std::string appName;
    std::string baseURL; // the system's, never the profile's
    std::optional<crypto::Bytes> cryptionKey;
    std::string subID;
    std::int64_t secAutoConnect = 0;
    std::string serverAddress;
    api::OSPlatform os = api::OSPlatform::macOS;
    bool isDebugMode = false;
    bool isSystemextension = false;
};

} // namespace vorka::tunnel
