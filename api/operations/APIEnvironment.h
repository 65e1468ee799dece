#pragma once

#include <string>
#include <string_view>

namespace vorka::api {

// Which of the service's API hosts the app talks to; the raw value prefixes the host name.
enum class APIEnvironment { stage, dev };

std::string_view rawValue(APIEnvironment environment);

// "https://" + the environment's prefix + the host name: the app's base URL.
std::string baseURL(APIEnvironment environment, std::string_view host);

} // namespace vorka::api
