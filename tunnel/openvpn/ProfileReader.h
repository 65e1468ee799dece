#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::tunnel {

// One directive as openvpn 2.6 reads it from a profile.
struct ProfileEntry {
    int line = 0;                   // the physical line it starts on, from 1
    std::vector<std::string> words; // the directive and its arguments; a leading "--" is gone
    // For a "<tag>" line: everything up to the line that closes it, and what followed the
    // closing tag on that line. `words` is then just the tag.
    std::optional<std::string> inlineContent;
    std::string closingRest;
    int closingLine = 0;
};

// What openvpn itself would stop on (it exits with an options error).
class ProfileReadError : public std::runtime_error {
public:
    ProfileReadError(int line, const std::string& why) : std::runtime_error(why), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Reads a profile exactly the way openvpn 2.6 does, so that what we check is what it would obey:
// - the file is read in pieces of at most 256 bytes, each ending after a line feed; a piece that
//   fills the 256 bytes is an error for openvpn;
// - inside an inline block the pieces are at most 255 bytes, and the block ends at the first piece
//   that, after leading blanks, starts with "</tag>" (whatever follows on it is ignored);
// - a UTF-8 byte order mark at the very start is skipped;
// - a line is split into words with openvpn's quoting, backslash escapes and comments.
// A NUL byte is refused outright: openvpn's C strings would end there and its reading of the
// rest of the line (and of the line length) would no longer be ours.
class ProfileReader {
public:
    static constexpr size_t kPieceSize = 256; // openvpn's OPTION_LINE_SIZE
    static constexpr size_t kMaxWords = 16;   // openvpn's MAX_PARMS

    static std::vector<ProfileEntry> read(std::string_view text);

    // The contents of a <connection> block, which openvpn reads line by line from memory.
    // Inline blocks inside it are refused.
    static std::vector<ProfileEntry> readConnection(std::string_view text, int firstLine);

    // One line split into words; nullopt where openvpn refuses the line (an unclosed quote, a
    // backslash before anything but a backslash, a quote or a blank, a dangling backslash).
    static std::optional<std::vector<std::string>> splitLine(std::string_view line);

    // openvpn's isspace in the C locale (and the end of a C string).
    static constexpr std::string_view kBlanks{" \t\n\v\f\r\0", 7};
    static bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }
};

} // namespace vorka::tunnel
