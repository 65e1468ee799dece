/*
 * Joins scheme, environment prefix and host into the base URL. The host is appended as given, so
 * it must come without a scheme.
 */
#include "api/operations/APIEnvironment.h"

namespace vorka::api {

std::string_view rawValue(APIEnvironment environment) {
    switch (environment) {
    case APIEnvironment::stage:
        return "";
    case APIEnvironment::dev:
        return "dev.";
    }
    return "";
}

std::string baseURL(APIEnvironment environment, std::string_view host) {
    std::string url = "https://";
    url += rawValue(environment);
    url += host;
    return url;
}

} // namespace vorka::api
