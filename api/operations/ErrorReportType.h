#pragma once

#include "api/models/ServiceModel.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

// The kinds of connect failure the VPN control reports to the server, each with fixed texts.
// Only connectRetryMax puts its payload into the report.
struct ErrorReportType {
    enum class Case {
        terminateFail,
        serviceInfo,
        connectRetryMax,
        tokenInvaild,
        connectInfo,
        connectProfile,
        vpnNEVPNErrorDomain,
    };

    static ErrorReportType terminateFail(std::optional<std::string> message);
    static ErrorReportType serviceInfo(ServiceModel data);
    static ErrorReportType connectRetryMax(std::optional<std::string> subID,
                                           std::optional<std::string> vpnType,
                                           std::optional<std::string> publicIP);
    static ErrorReportType tokenInvaild() { return ErrorReportType(Case::tokenInvaild); }
    static ErrorReportType connectInfo() { return ErrorReportType(Case::connectInfo); }
    static ErrorReportType connectProfile() { return ErrorReportType(Case::connectProfile); }
    static ErrorReportType vpnNEVPNErrorDomain() { return ErrorReportType(Case::vpnNEVPNErrorDomain); }

    Case kind() const { return case_; }
    std::string_view errorType() const;
    std::string_view errorMessage() const;

    // Payloads; each is meaningful only for its case.
    std::optional<std::string> message;  // terminateFail
    std::optional<ServiceModel> data;    // serviceInfo
    std::optional<std::string> subID;    // connectRetryMax
    std::optional<std::string> vpnType;  // connectRetryMax
    std::optional<std::string> publicIP; // connectRetryMax

private:
    explicit ErrorReportType(Case c) : case_(c) {}
    Case case_;
};

} // namespace vorka::api
