#pragma once

#include "api/transport/Endpoint.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorka::api {

// A token as an operation passes it to a description: none leaves its header field out.
using Token = std::optional<std::string>;

// The shape every description starts from: its method, "Content-Type" only, the token fields
// that are given, the versioned path, 3 s.
Endpoint makeEndpoint(std::string baseURL, HTTPMethod method, APIVersion version,
                      std::string_view resourcePath, const Token& accessToken = std::nullopt,
                      const Token& refreshToken = std::nullopt);

// A JSON object of texts, keys in the order given.
std::optional<std::string> textObject(std::initializer_list<std::pair<const char*, std::string>> entries);

} // namespace vorka::api
