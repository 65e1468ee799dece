#pragma once

#include "api/transport/Endpoint.h"
#include "platform/crypto/CryptionManager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vorka::tunnel {

// What the system hands the provider at start: the saved profile's protocol.
struct ProtocolConfiguration {
    std::optional<nlohmann::json> providerConfiguration;
    std::optional<std::string> serverAddress;
    // The user whose profile this is; the shared folder may belong to that user.
    std::optional<uid_t> profileOwner;
};

// The provider's reading of its configuration.
struct ProviderConfig {
    std::string appName;
    std::string baseURL;
    std::optional<crypto::Bytes> cryptionKey;
    std::string subID;
    std::int64_t secAutoConnect = 0;
    std::string serverAddress;
    api::OSPlatform os = api::OSPlatform::macOS;
    bool isDebugMode = false;
    bool isSystemextension = false;
};

} // namespace vorka::tunnel
