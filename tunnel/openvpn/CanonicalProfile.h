#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorka::tunnel {

// One directive we understood and will hand to openvpn.
struct ProfileDirective {
    int line = 0; // where the server's profile had it
    std::string name;
    std::vector<std::string> arguments;
    // For an inline block: its canonical text, every line ending in a line feed.
    std::optional<std::string> inlineContent;
    // For <connection>: the directives inside it.
    std::vector<ProfileDirective> connection;
    bool isConnection = false;

    bool operator==(const ProfileDirective&) const = default;
};

// The profile openvpn is given: our own text, written from what the allow-list kept. The server's
// text never reaches openvpn.
struct CanonicalProfile {
    std::vector<ProfileDirective> directives;
    // What was dropped or changed, one log line each; never an argument's value.
    std::vector<std::string> notes;
    bool asksCredentials = false; // an auth-user-pass without a file

    // One directive a line, every argument quoted where openvpn would read it otherwise.
    // Throws std::length_error when a line would be longer than openvpn reads.
    std::string text() const;

    // The words of one directive line as written (used by the writer and by tests).
    static std::string line(const std::string& name, const std::vector<std::string>& arguments);
};

} // namespace vorka::tunnel
