/*
 * Builds connect-failure reports and maps each kind to a fixed title and sentence. The factories
 * here go through the private constructor, which sets the case alone, and then fill the fields
 * that belong to that case; the other optionals stay empty. The two text lookups depend only on
 * the case, so a payload such as the message never changes what they return.
 */
#include "api/operations/ErrorReportType.h"

namespace vorka::api {

ErrorReportType ErrorReportType::terminateFail(std::optional<std::string> message) {
    ErrorReportType t(Case::terminateFail);
    t.message = std::move(message);
    return t;
}

ErrorReportType ErrorReportType::serviceInfo(ServiceModel data) {
    ErrorReportType t(Case::serviceInfo);
    t.data = std::move(data);
    return t;
}

ErrorReportType ErrorReportType::connectRetryMax(std::optional<std::string> subID,
                                                 std::optional<std::string> vpnType,
                                                 std::optional<std::string> publicIP) {
    ErrorReportType t(Case::connectRetryMax);
    t.subID = std::move(subID);
    t.vpnType = std::move(vpnType);
    t.publicIP = std::move(publicIP);
    return t;
}

// The views point at string literals, so they stay valid after the object is gone. The switch has
// no default, which lets a compiler that checks enum switches point out a newly added case; at run
// time such a case would end in the empty view.
std::string_view ErrorReportType::errorType() const {
    switch (case_) {
    case Case::terminateFail:
        return "Terminate Fail";
    case Case::serviceInfo:
        return "Service Info";
    case Case::connectRetryMax:
        return "Connect Retry Max";
    case Case::tokenInvaild:
        return "Token Invaild";
    case Case::connectInfo:
        return "Connect Info";
    case Case::connectProfile:
        return "Connect Profile";
    case Case::vpnNEVPNErrorDomain:
        return "NEVPNErrorDomain";
    }
    return {};
}

std::string_view ErrorReportType::errorMessage() const {
    switch (case_) {
    case Case::terminateFail:
        return "Terminate API is failed.";
    case Case::serviceInfo:
        return "Unknown service type.";
    case Case::connectRetryMax:
        return "Maximum reconnection attempts reached.";
    case Case::tokenInvaild:
        return "The token has expired.";
    case Case::connectInfo:
        return "No connection information available.";
    case Case::connectProfile:
        return "Failed to load profile during connection";
    case Case::vpnNEVPNErrorDomain:
        return "An error occurred in the NEVPNErrorDomain.";
    }
    return {};
}

} // namespace vorka::api
