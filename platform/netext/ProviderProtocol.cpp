#include "platform/netext/ProviderProtocol.h"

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
    message["username"] = start.username ? json(*start.username) : json(nullptr);
    message["providerBundleIdentifier"] = start.providerBundleIdentifier;
    if (start.profileOwner) message["profileOwner"] = *start.profileOwner;
    return message;
}

StartRequest parseStartRequest(const json& message) {
    StartRequest start;
    start.options = message.at("options");
    start.providerConfiguration = message.at("providerConfiguration");
    start.serverAddress = message.at("serverAddress").get<std::string>();
    if (!message.at("username").is_null()) start.username = message.at("username").get<std::string>();
    start.providerBundleIdentifier = message.at("providerBundleIdentifier").get<std::string>();
    if (const auto it = message.find("profileOwner"); it != message.end() && it->is_number_unsigned())
        start.profileOwner = it->get<uid_t>();
    return start;
}

std::optional<std::string> optionalText(const json& message, std::string_view key) {
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace vorka::netext::provider
