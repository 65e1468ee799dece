#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorka::text {

// A `key = value` configuration file read line by line: `#` starts a comment anywhere on a line,
// blanks around keys and values go, blank lines are skipped. A line it cannot read (no `=`, an
// empty key, a NUL byte) carries its problem, named by file and line; the lines around it still
// count, and the caller decides whether one problem refuses the whole file.
struct KeyValueText {
    struct Line {
        std::string key;
        std::string value;
        std::string where;   // "file:line: ", the prefix of a message about this line
        std::string problem; // empty: the line is a key and a value
    };

    std::vector<Line> lines; // in file order, blank and comment lines left out

    static KeyValueText parse(std::string_view text, const std::string& fileName);
};

} // namespace vorka::text
