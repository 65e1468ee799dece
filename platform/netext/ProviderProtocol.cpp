/*
 * Builds and reads the JSON messages of the provider protocol. A request carries an id and an op,
 * a notification only an op, and a reply names the id it answers under "reply", which is how the
 * two are matched. startRequest and parseStartRequest are a pair and have to agree on keys and on
 * which may be absent. The remaining functions check single values: ids, optional texts and base
 * URLs.
 */
#include "platform/netext/ProviderProtocol.h"

#include "platform/text/JsonReader.h"

#include <cctype>

namespace vorka::netext::provider {

using nlohmann::json;

json request(long long id, std::string_view name) {
    return json{{"id", id}, {"op", name}};
}
json notification(std::string_view name) {
    return json{{"op", name}};
}
json reply(long long id) {
    return json{{"reply", id}};
}

json startRequest(long long id, const StartRequest& start) {
    json message = request(id, op::start);
    message["options"] = start.options;
    message["providerConfiguration"] = start.providerConfiguration;
    message["serverAddress"] = start.serverAddress;
    // The username key is always written, with null for none, because the parser reads it with
    // at(); profileOwner is left out when unset, since the parser looks for it with find().
    message["username"] = start.username ? json(*start.username) : json(nullptr);
    message["providerBundleIdentifier"] = start.providerBundleIdentifier;
    if (start.profileOwner) message["profileOwner"] = *start.profileOwner;
    message["apiBaseURL"] = start.apiBaseURL;
    message["handoffFolder"] = start.handoffFolder;
    message["onDemand"] = start.onDemand;
    return message;
}

// The key is a parameter because an id stands under "id" in a request and under "reply" in a
// reply.
long long idOf(const json& message, const char* key) {
    const auto id = text::wholeNumber<long long>(message.at(key));
    if (!id) throw json::type_error::create(302, std::string(key) + " is no whole number", nullptr);
    return *id;
}

StartRequest parseStartRequest(const json& message) {
    StartRequest start;
    start.options = message.at("options");
    start.providerConfiguration = message.at("providerConfiguration");
    start.serverAddress = message.at("serverAddress").get<std::string>();
    if (!message.at("username").is_null()) start.username = message.at("username").get<std::string>();
    start.providerBundleIdentifier = message.at("providerBundleIdentifier").get<std::string>();
    // An owner that is absent, negative or not a number leaves profileOwner unset instead of
    // failing the whole message.
    if (const auto it = message.find("profileOwner"); it != message.end() && it->is_number_unsigned())
        start.profileOwner = it->get<uid_t>();
    // value() supplies the default only for a missing key; a present one of the wrong type still
    // throws.
    start.apiBaseURL = message.value("apiBaseURL", "");
    start.handoffFolder = message.value("handoffFolder", "");
    start.onDemand = message.value("onDemand", false);
    return start;
}

bool isHttpsBaseURL(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // Also guarantees that rest is not empty, which rest.front() below relies on.
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    std::string_view rest = url.substr(scheme.size());
    std::string_view host = rest;
    std::string_view port;
    // A bracketed host contains colons itself, so the port is sought after the bracket:
    // "[::1]:8443" has close = 4, leaving ":8443" and the port "8443".
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : rest.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        port = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && port.empty()) return false;
    } else {
        const auto colon = rest.find(':');
        // Without a colon the position is npos, and substr then takes all of rest as the host.
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty() || host.front() == '.' || host.front() == '-') return false;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    // Five digits at most keep std::stoi within int range, and the digit check keeps it from
    // throwing. 65535 passes; 0 and 65536 do not.
    if (port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return port.empty() || (std::stoi(std::string(port)) > 0 && std::stoi(std::string(port)) < 65536);
}

std::optional<std::string> optionalText(const json& message, std::string_view key) {
    const auto it = message.find(key);
    // Absent, null and non-string values all count as none, so a caller cannot tell them apart.
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace vorka::netext::provider
