/*
 * Narrows a view to its content without copying, so the result lives as long as the input's
 * characters.
 */
#include "platform/text/Trim.h"

namespace vorka::text {

std::string_view trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace vorka::text
