#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vorka::tunnel {

// A request from the app to the provider; on the wire the JSON string of its raw value.
enum class OpenVPNMessageRequest { status, resume, pause, connectInfo, kill };

std::string_view rawValue(OpenVPNMessageRequest request);
std::optional<OpenVPNMessageRequest> openVPNMessageRequest(std::string_view raw);

void to_json(nlohmann::json& j, OpenVPNMessageRequest request);
// Throws nlohmann::json::exception for anything but one of the five raw values as a string.
void from_json(const nlohmann::json& j, OpenVPNMessageRequest& request);

} // namespace vorka::tunnel
