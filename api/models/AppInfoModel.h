#pragma once

#include "api/transport/Json.h"

#include <string>

namespace vorka::api {

// The app's legal texts.
struct AppInfoModel {
    std::string termsOfUse;
    std::string privacyPolicy;

    static AppInfoModel decode(const Keyed& c);
    void encode(KeyedWriter& w) const;
};

} // namespace vorka::api
