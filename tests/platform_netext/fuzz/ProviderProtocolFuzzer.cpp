// Feeds arbitrary lines to both ends of the channel between vpnd and the provider, read as each
// reads them: the provider's start request, stop and app messages from vpnd; vpnd's replies,
// notifications and network settings from the provider. Each side may refuse a message only with
// the exceptions it catches (nlohmann's for a message, std::invalid_argument for settings); an
// exception of another kind escapes the fuzzer and ends the run as a crash, as it would end the
// process. Settings taken are printed and read back the same.

#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/ProviderProtocol.h"
#include "platform/text/JsonReader.h"

#include "tests/support/FuzzFinding.h"

#include <stdexcept>

namespace {

using nlohmann::json;
using vorka::test::finding;
namespace provider = vorka::netext::provider;

// What the provider reads from vpnd.
void asTheProvider(const json& message) {
    try {
        if (message.contains("reply")) {
            (void)provider::idOf(message, "reply");
            (void)provider::optionalText(message, "error");
            return;
        }
        const std::string op = message.at("op").get<std::string>();
        if (message.contains("id")) (void)provider::idOf(message, "id");
        if (op == provider::op::start) {
            const auto start = provider::parseStartRequest(message);
            (void)provider::startRequest(1, start).dump();
        } else if (op == provider::op::stop) {
            (void)vorka::text::wholeNumber<int>(message.value("reason", json(0)));
        }
    } catch (const json::exception&) {
    }
}

// What vpnd reads from the provider.
void asVpnd(const json& message) {
    try {
        if (message.contains("reply")) {
            (void)provider::idOf(message, "reply");
            (void)provider::optionalText(message, "error");
            if (auto data = message.find("data"); data != message.end() && data->is_string())
                (void)data->get<std::string>();
            return;
        }
        const std::string op = message.at("op").get<std::string>();
        if (op == provider::op::setReasserting) {
            (void)message.at("value").get<bool>();
        } else if (op == provider::op::cancelTunnel) {
            (void)provider::optionalText(message, "error");
        } else if (op == provider::op::setTunnelNetworkSettings) {
            (void)provider::idOf(message, "id");
            const json& settings = message.at("settings");
            if (settings.is_null()) return;
            vorka::net::TunnelNetworkSettings parsed;
            try {
                parsed = vorka::net::fromJson(settings);
            } catch (const std::invalid_argument&) {
                return;
            }
            (void)parsed.description();
            const json printed = vorka::net::toJson(parsed);
            if (vorka::net::toJson(vorka::net::fromJson(printed)) != printed)
                finding("settings printed and read again changed", printed.dump());
        }
    } catch (const json::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto read = vorka::text::readJson(line);
    if (!read.value.is_object()) return 0;
    asTheProvider(read.value);
    asVpnd(read.value);
    return 0;
}
