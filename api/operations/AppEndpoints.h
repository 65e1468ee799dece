#pragma once

// Endpoint descriptions of the app's own dealings: app information and version, error reports,
// sign-in and the member's account.

#include "api/models/ErrorDataModel.h"
#include "api/models/LoginDataModel.h"
#include "api/operations/EndpointBase.h"

namespace vorka::api {

struct AppInfoEndpoint : Endpoint {
    AppInfoEndpoint(std::string baseURL, APIVersion version);
};

struct AppVersionEndpoint : Endpoint {
    AppVersionEndpoint(std::string baseURL, OSPlatform platform, APIVersion version);
    OSPlatform platform;
};

struct ErrorReportEndpoint : Endpoint {
    ErrorReportEndpoint(std::string baseURL, const ErrorDataModel& report, APIVersion version);
};

// The server's list of reports; no operation asks for it.
struct ErrorListEndpoint : Endpoint {
    ErrorListEndpoint(std::string baseURL, APIVersion version);
};

// The only description without a version segment: its path is always "/api/login".
struct LoginEndpoint : Endpoint {
    LoginEndpoint(std::string baseURL, const LoginDataModel& credentials);
};

struct AccountInfoEndpoint : Endpoint {
    AccountInfoEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                        APIVersion version);
};

} // namespace vorka::api
