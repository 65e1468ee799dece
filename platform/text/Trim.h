#pragma once

#include <string_view>

namespace vorka::text {

// The blanks a line of a configuration file or a header may carry around its content.
inline constexpr std::string_view kBlanks = " \t\r\n";

// `text` without the characters of `blanks` at either end.
std::string_view trim(std::string_view text, std::string_view blanks = kBlanks);

} // namespace vorka::text
