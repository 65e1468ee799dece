#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorka::crypto {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: the padded standard alphabet only, no whitespace; anything else gives none.
std::optional<std::string> base64Decode(std::string_view text);
// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isUtf8(std::string_view bytes);
// base64Decode, then none unless the bytes are well-formed UTF-8: how a stored token is read back.
std::optional<std::string> base64DecodeText(std::string_view text);

} // namespace vorka::crypto
