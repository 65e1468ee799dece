/*
 * Maps the requests to their text names and back, and builds the JSON conversions on that mapping.
 */
#include "tunnel/OpenVPNMessageRequest.h"

namespace vorka::tunnel {

namespace {
// The lookup by name searches this list, so a request left out of it could be written but not read
// back.
constexpr OpenVPNMessageRequest kAll[] = {OpenVPNMessageRequest::status, OpenVPNMessageRequest::resume,
                                          OpenVPNMessageRequest::pause, OpenVPNMessageRequest::connectInfo,
                                          OpenVPNMessageRequest::kill};
}

std::string_view rawValue(OpenVPNMessageRequest request) {
    switch (request) {
    case OpenVPNMessageRequest::status: return "status";
    case OpenVPNMessageRequest::resume: return "resume";
    case OpenVPNMessageRequest::pause: return "pause";
    case OpenVPNMessageRequest::connectInfo: return "connectInfo";
    case OpenVPNMessageRequest::kill: return "kill";
    }
    return "";
}

// The match is exact: "pause" is found, "Pause" gives nullopt.
std::optional<OpenVPNMessageRequest> openVPNMessageRequest(std::string_view raw) {
    for (auto r : kAll)
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

void to_json(nlohmann::json& j, OpenVPNMessageRequest request) { j = rawValue(request); }

void from_json(const nlohmann::json& j, OpenVPNMessageRequest& request) {
    // A wrong type and an unknown name both throw a json type error, so one catch covers them, and
    // the target keeps its value.
    if (!j.is_string()) throw nlohmann::json::type_error::create(302, "request must be a string", &j);
    auto r = openVPNMessageRequest(j.get<std::string>());
    if (!r) throw nlohmann::json::type_error::create(302, "unknown request", &j);
    request = *r;
}

} // namespace vorka::tunnel
