/*
 * Walks the text once, cutting it at newlines, and turns each line with content into an entry
 * holding either a key and value or a problem.
 */
#include "platform/text/KeyValueText.h"

#include "platform/text/Trim.h"

namespace vorka::text {

KeyValueText KeyValueText::parse(std::string_view text, const std::string& fileName) {
    KeyValueText parsed;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // After a last line without a newline this is size + 1, which ends the loop.
        start = end + 1;
        // Counted before blank lines are skipped, so messages name the line's real place in the
        // file.
        ++number;
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        // The first `=` splits: `a = b=c` gives value `b=c`, and `a =` an empty value.
        const auto equals = line.find('=');
        if (line.find('\0') != std::string_view::npos)
            parsed.lines.push_back({{}, {}, where, where + "a NUL byte in the line"});
        else if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty())
            parsed.lines.push_back({{}, {}, where, where + "not a `key = value` line"});
        else
            parsed.lines.push_back({std::string(trim(line.substr(0, equals))),
                                    std::string(trim(line.substr(equals + 1))),
                                    where,
                                    {}});
    }
    return parsed;
}

} // namespace vorka::text
