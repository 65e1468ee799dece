#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorka::crypto {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: the padded standard alphabet only, no whitespace; anything else gives none.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace vorka::crypto
