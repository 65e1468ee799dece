/*
 * Turns single lines from openvpn's management socket into typed values and builds the replies to
 * its password requests. A line goes through parseNotification first, and the body it yields is
 * what parseState, parseLogText and answerPassword expect; a state name then goes on to
 * eventOfState, and log text to pushReplyOf. Nothing here does I/O or keeps session state, so the
 * caller sends the commands and acts on a failure.
 */
#include "tunnel/openvpn/ManagementProtocol.h"

#include "tunnel/adapter/OpenVPNAdapter.h"

#include <map>

namespace vorka::tunnel::management {

std::string quote(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Only the first colon splits, so the body may hold more of them: ">LOG:5,I,a:b" gives kind "LOG"
// and body "5,I,a:b".
std::optional<Notification> parseNotification(std::string_view line) {
    if (line.size() < 2 || line[0] != '>') return std::nullopt;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return Notification{std::string(line.substr(1, colon - 1)), std::string(line.substr(colon + 1))};
}

namespace {
// Counts fields from zero and returns a view into `text`, so the result must not outlive it. Too
// few commas give an empty view, the same as an empty field.
std::string_view field(std::string_view text, size_t index) {
    for (size_t i = 0; i < index; ++i) {
        auto comma = text.find(',');
        if (comma == std::string_view::npos) return {};
        text.remove_prefix(comma + 1);
    }
    return text.substr(0, text.find(','));
}
} // namespace

// Field 0 is the time and is skipped: "5,WAIT,," gives name "WAIT" and an empty description.
State parseState(std::string_view body) {
    return State{std::string(field(body, 1)), std::string(field(body, 2))};
}

std::optional<int> eventOfState(std::string_view name) {
    static const std::map<std::string_view, int> events{
        {"DISCONNECTED", adapter_event::disconnected}, {"CONNECTED", adapter_event::connected},
        {"RECONNECTING", adapter_event::reconnecting}, {"AUTH_PENDING", adapter_event::authPending},
        {"RESOLVE", adapter_event::resolve},           {"WAIT", adapter_event::wait},
        {"TCP_CONNECT", adapter_event::connecting},    {"CONNECTING", adapter_event::connecting},
        {"AUTH", adapter_event::connecting},           {"GET_CONFIG", adapter_event::getConfig},
        {"ASSIGN_IP", adapter_event::assignIP},        {"ADD_ROUTES", adapter_event::addRoutes},
    };
    // Tested before the lookup, since a name absent from the table would otherwise come back as
    // `unknown` instead of no event.
    if (name == "EXITING") return std::nullopt;
    auto it = events.find(name);
    return it == events.end() ? adapter_event::unknown : it->second;
}

// Cuts at the first two commas only, because the text may contain its own: "5,I,a,b" gives "a,b".
std::string parseLogText(std::string_view body) {
    auto first = body.find(',');
    if (first == std::string_view::npos) return std::string(body);
    auto second = body.find(',', first + 1);
    if (second == std::string_view::npos) return std::string(body.substr(first + 1));
    return std::string(body.substr(second + 1));
}

std::optional<std::string> pushReplyOf(std::string_view logText) {
    auto at = logText.find("PUSH_REPLY,");
    if (at == std::string_view::npos) return std::nullopt;
    // 11 is the length of "PUSH_REPLY,"; change both together.
    std::string_view options = logText.substr(at + 11);
    // The log puts the message in single quotes, so the closing one ends the options.
    if (auto end = options.find('\''); end != std::string_view::npos) options = options.substr(0, end);
    return std::string(options);
}

PasswordAnswer answerPassword(std::string_view body, const std::optional<Login>& login,
                              const std::optional<std::string>& privateKeyPassword) {
    using Failure = PasswordAnswer::Failure;
    auto starts = [&body](std::string_view prefix) { return body.substr(0, prefix.size()) == prefix; };
    // Must precede the general "Verification Failed" test, which also matches this body but ends
    // the session.
    if (starts("Verification Failed: 'Auth'"))
        return {{}, Failure{"Authentication failed", "AUTH_FAILED", false}};
    if (starts("Verification Failed"))
        return {{},
                Failure{"openvpn refused a password: " + std::string(body), "PASSWORD_VERIFICATION_FAILED",
                        true}};
    if (starts("Need 'Auth' username/password")) {
        if (!login)
            return {{},
                    Failure{"The server asks for credentials but none were provided", "NEED_CREDS", true}};
        return {
            {"username \"Auth\" " + quote(login->username), "password \"Auth\" " + quote(login->password)},
            {}};
    }
    if (starts("Need 'Private Key' password")) {
        // A line break would split the command in two, so such a password counts as missing.
        if (!privateKeyPassword || privateKeyPassword->find_first_of("\r\n") != std::string::npos)
            return {{},
                    Failure{"The private key needs a password but none was provided", "PRIVATE_KEY_PASSWORD",
                            true}};
        return {{"password \"Private Key\" " + quote(*privateKeyPassword)}, {}};
    }
    // Catches the requests left over by the specific tests above, so it has to stay after them.
    if (starts("Need "))
        return {{},
                Failure{"openvpn asks for a password this client cannot give: " + std::string(body),
                        "NEED_CREDS", true}};
    // Any other body needs no reply: no commands and no failure.
    return {};
}

} // namespace vorka::tunnel::management
