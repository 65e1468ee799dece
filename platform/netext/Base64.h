#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorka::netext {

std::string base64Encode(std::string_view bytes);
// Strict: padded standard alphabet only; anything else is none.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace vorka::netext
