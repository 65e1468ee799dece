#pragma once

#include "api/transport/Endpoint.h"

#include <string>

namespace vorka::api {

// The sign-in body. The platform travels as a header, never in the body.
struct LoginDataModel {
    std::string id;
    std::string password;
    OSPlatform xPlatform = OSPlatform::macOS;

    void encode(KeyedWriter& w) const {
        w.encode("mberId", id);
        w.encode("mberPw", password);
    }
};

} // namespace vorka::api
