/*
 * Fills in the requests around a connection's life. Each constructor hands both tokens, the HTTP
 * method and a resource path to makeEndpoint, then sets what is its own: a JSON body for the POST
 * requests, a query for the one GET. Two of the descriptions pin version v1 and take no version
 * argument, while the others use the caller's.
 */
#include "api/operations/LifecycleEndpoints.h"

namespace vorka::api {

TerminateEndpoint::TerminateEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                     std::string subID, std::string deviceID, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/app/terminate", accessToken,
                            refreshToken)) {
    // Both IDs are moved into the model, so subID and deviceID must not be read after this line.
    body = encodeBody(SubIDDeviceDataModel{std::move(subID), std::move(deviceID)});
    // Replaces the 3 s that makeEndpoint leaves in place with 15 s, for this request alone.
    timeout = terminateTimeout;
}

TerminateStatusEndpoint::TerminateStatusEndpoint(std::string baseURL, const Token& accessToken,
                                                 const Token& refreshToken, const std::string& subID)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, APIVersion::v1, "/app/terminate/status",
                            accessToken, refreshToken)) {
    // For subID "S1" the body is {"subId":"S1"}.
    body = textObject({{"subId", subID}});
}

ConnectEndpoint::ConnectEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                 const ConnectDataModel& request, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/app/connect", accessToken,
                            refreshToken)) {
    body = encodeBody(request);
}

AssignResetEndpoint::AssignResetEndpoint(std::string baseURL, const Token& accessToken,
                                         const Token& refreshToken, const std::string& subID)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, APIVersion::v1, "/assign/reset",
                            accessToken, refreshToken)) {
    body = textObject({{"subId", subID}});
}

TerminatedEndpoint::TerminatedEndpoint(std::string baseURL, const Token& accessToken,
                                       const Token& refreshToken, const std::string& subID,
                                       APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::post, version, "/app/terminated", accessToken,
                            refreshToken)) {
    body = textObject({{"subId", subID}});
}

RestartEndpoint::RestartEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                 std::string subID, std::string deviceID, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/app/restart/status", accessToken,
                            refreshToken)) {
    // A GET, so the IDs go into the query and body stays unset. The moves fill the temporary
    // items; the vector still copies those, because the elements of an initializer list are const.
    queryItem = std::vector<QueryItem>{{"subId", std::move(subID)}, {"deviceId", std::move(deviceID)}};
}

} // namespace vorka::api
