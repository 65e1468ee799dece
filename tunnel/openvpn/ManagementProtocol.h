#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorka::tunnel {

// The states openvpn reports besides the three the provider tells apart; each has its number.
namespace adapter_event {
inline constexpr int authPending = 3;
inline constexpr int resolve = 4;
inline constexpr int wait = 5;
inline constexpr int waitProxy = 6;
inline constexpr int connecting = 7;
inline constexpr int getConfig = 8;
inline constexpr int assignIP = 9;
inline constexpr int addRoutes = 10;
inline constexpr int echo = 11;
inline constexpr int info = 12;
inline constexpr int warn = 13;
inline constexpr int pause = 14;
inline constexpr int resume = 15;
inline constexpr int relay = 16;
inline constexpr int unknown = 17;
} // namespace adapter_event

// Pieces of openvpn's management protocol: one command or notification per line.
namespace management {

// An argument in double quotes with backslash and double quote escaped, as openvpn parses it.
// Line breaks cannot be sent at all; callers refuse them.
std::string quote(std::string_view argument);

// ">KIND:body" -> {KIND, body}; anything else (command replies, dump lines) -> none.
struct Notification {
    std::string kind;
    std::string body;
};
std::optional<Notification> parseNotification(std::string_view line);

// ">STATE:time,NAME,description,..." body -> {NAME, description}.
struct State {
    std::string name;
    std::string description;
};
State parseState(std::string_view body);

// The event number of a state name; EXITING has none (the end of the process reports it).
std::optional<int> eventOfState(std::string_view name);

// ">LOG:time,flags,text" body -> text.
std::string parseLogText(std::string_view body);

// The options of a "PUSH_REPLY,a,b,..." control message found in a log line, or none.
std::optional<std::string> pushReplyOf(std::string_view logText);

// The answer to a ">PASSWORD:" notification: the commands that give what openvpn asks for, or the
// session's error when it refused what it was given or asks for what this client cannot give.
struct PasswordAnswer {
    std::vector<std::string> commands; // sent in order
    struct Failure {
        std::string description;
        std::string code;
        bool endsSession; // openvpn is to be ended; a refused login ends it on its own
    };
    std::optional<Failure> failure;
};
struct Login {
    std::string username;
    std::string password;
};
PasswordAnswer answerPassword(std::string_view body, const std::optional<Login>& login,
                              const std::optional<std::string>& privateKeyPassword);

} // namespace management
} // namespace vorka::tunnel
