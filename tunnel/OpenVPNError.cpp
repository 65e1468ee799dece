/*
 * Builds the text of an OpenVPNError from its case and description.
 */
#include "tunnel/OpenVPNError.h"

namespace vorka::tunnel {

namespace {
const char* caseName(OpenVPNError::Case c) {
    switch (c) {
    case OpenVPNError::Case::notFoundManager: return "notFoundManager";
    case OpenVPNError::Case::notFoundCert: return "notFoundCert";
    case OpenVPNError::Case::constraints: return "constraints";
    case OpenVPNError::Case::failSaveProfile: return "failSaveProfile";
    case OpenVPNError::Case::failRemoveProfile: return "failRemoveProfile";
    case OpenVPNError::Case::failMessaging: return "failMessaging";
    case OpenVPNError::Case::timeout: return "timeout";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a case left out.
    return "";
}
} // namespace

OpenVPNError::OpenVPNError(Case c, std::optional<OpenVPNStep> step, std::string description)
    : case_(c), step_(step), description_(std::move(description)) {
    // A timeout reads "OpenVPNError.timeout"; failMessaging with "no reply" reads
    // "OpenVPNError.failMessaging: no reply".
    what_ = std::string("OpenVPNError.") + caseName(c);
    if (!description_.empty()) what_ += ": " + description_;
}

const char* OpenVPNError::what() const noexcept { return what_.c_str(); }

} // namespace vorka::tunnel
