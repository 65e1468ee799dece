/*
 * Writes the kept directives back out as profile text, in their stored order, quoting arguments so
 * that each is read back as one word.
 */
#include "tunnel/openvpn/CanonicalProfile.h"

#include "tunnel/openvpn/ProfileReader.h"

#include <stdexcept>

namespace vorka::tunnel {

namespace {

// An empty word is not bare: unquoted it would vanish from the line and shift the arguments after
// it. Spaces, quotes, backslashes, # and ; also force quoting, as do bytes outside ASCII.
bool isBare(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '.' || c == '_' || c == ':' || c == '/' || c == '@' || c == ',' || c == '+' ||
                          c == '=' || c == '!' || c == '%' || c == '-';
        if (!safe) return false;
    }
    return true;
}

std::string quoted(const std::string& word) {
    if (isBare(word)) return word;
    std::string out = "\"";
    for (char c : word) {
        // Backslash and double quote are escaped inside the quotes, so a"b is written as "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string CanonicalProfile::line(const std::string& name, const std::vector<std::string>& arguments) {
    std::string out = name;
    for (const auto& argument : arguments)
        out += " " + quoted(argument);
    // openvpn refuses a piece of 256 bytes; the line feed is part of it.
    if (out.size() + 1 >= ProfileReader::kPieceSize)
        throw std::length_error("the \"" + name + "\" line would be longer than openvpn reads");
    // Quotes and escapes count towards the limit: with a piece of 256, 254 characters before the
    // line feed pass and 255 throw.
    return out + "\n";
}

std::string CanonicalProfile::text() const {
    std::string out;
    for (const auto& directive : directives) {
        if (directive.isConnection) {
            out += "<connection>\n";
            for (const auto& inner : directive.connection)
                out += line(inner.name, inner.arguments);
            out += "</connection>\n";
        } else if (directive.inlineContent) {
            // The closing tag is added without a line feed before it, so the content must already
            // end in one.
            out += "<" + directive.name + ">\n" + *directive.inlineContent + "</" + directive.name + ">\n";
        } else {
            out += line(directive.name, directive.arguments);
        }
    }
    return out;
}

} // namespace vorka::tunnel
