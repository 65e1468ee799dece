#pragma once

#include "api/transport/Endpoint.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

// The debug dumps of requests and replies. Tokens, passwords and private keys never reach a log:
// their values are masked, in header fields and in JSON bodies alike. A text that holds key material
// (a PEM block, or any openvpn inline block, whatever its tag) is masked whole.
namespace dump {

inline constexpr std::string_view kMask = "<masked>";

bool isSecretName(std::string_view name);
std::string headers(const HeaderMap& headers);
// A request body as it was sent, or re-written in its own key order when something in it was
// masked; empty when it is absent or not UTF-8 JSON text.
std::string requestBody(const std::optional<std::string>& body);
// A reply body pretty-printed, its keys in the order they came; nothing when it is not a JSON
// object or list.
std::optional<std::string> replyBody(std::string_view body);

} // namespace dump

} // namespace vorka::api
