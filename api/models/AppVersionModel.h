#pragma once

#include "api/transport/Endpoint.h"

#include <optional>
#include <string>

namespace vorka::api {

// The server's current app version for one platform and the address of the update feed.
struct AppVersionModel {
    std::optional<OSPlatform> platform; // empty when the server names another platform
    std::optional<std::string> fileName;
    std::string version;
    std::optional<std::string> filePath; // the update feed

    static AppVersionModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
