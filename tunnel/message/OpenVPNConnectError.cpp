/*
 * Builds the connect errors and converts them to and from their JSON form, an object whose single
 * member is named after the case.
 */
#include "tunnel/message/OpenVPNConnectError.h"

namespace vorka::tunnel {

// The description holds only the case name, such as "OpenVPNConnectError.timeout"; the message is
// not in what().
OpenVPNConnectError::OpenVPNConnectError(Case c, std::string message)
    : case_(c), message_(std::move(message)),
      description_("OpenVPNConnectError." + std::string(api::rawValue(c))) {}

OpenVPNConnectError OpenVPNConnectError::decode(const api::Value& value) {
    auto [c, payload] = api::decodeSingleCase<Case>(value, "OpenVPNConnectError");
    if (c == Case::moduleError) return moduleError(payload.decode<std::string>("message"));
    return OpenVPNConnectError(c);
}

api::OrderedJson OpenVPNConnectError::encode() const {
    api::OrderedJson payload = api::OrderedJson::object();
    // Only moduleError carries data; timeout becomes {"timeout":{}}.
    if (case_ == Case::moduleError) payload["message"] = message_;
    api::OrderedJson out = api::OrderedJson::object();
    out[std::string(api::rawValue(case_))] = std::move(payload);
    return out;
}

} // namespace vorka::tunnel
