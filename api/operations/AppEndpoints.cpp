/*
 * Builds the requests for app information, error reports, sign-in and the member's account. Each
 * constructor lets makeEndpoint fill the Endpoint base from the method, version and path, and some
 * then add a body or a header. Nothing is sent here.
 */
#include "api/operations/AppEndpoints.h"

namespace vorka::api {

AppInfoEndpoint::AppInfoEndpoint(std::string baseURL, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/config/info")) {}

// The parameter hides the member of the same name, so the path is built from the argument; the
// member is set only after the base.
AppVersionEndpoint::AppVersionEndpoint(std::string baseURL, OSPlatform platform, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/config/version/" + std::string(rawValue(platform)))),
      platform(platform) {}

ErrorReportEndpoint::ErrorReportEndpoint(std::string baseURL, const ErrorDataModel& report,
                                         APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/app/error")) {
    body = encodeBody(report);
}

ErrorListEndpoint::ErrorListEndpoint(std::string baseURL, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/app/error")) {}

LoginEndpoint::LoginEndpoint(std::string baseURL, const LoginDataModel& credentials)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, APIVersion::v1, "")) {
    // This replaces the path made from v1 and the empty text, so it has to come after the base is
    // initialised.
    path = "/api/login";
    header["X-Platform"] = std::string(rawValue(credentials.xPlatform));
    body = encodeBody(credentials);
}

AccountInfoEndpoint::AccountInfoEndpoint(std::string baseURL, const Token& accessToken,
                                         const Token& refreshToken, APIVersion version)
    : Endpoint(
          makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/member", accessToken, refreshToken)) {}

} // namespace vorka::api
