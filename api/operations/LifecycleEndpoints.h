#pragma once

// Endpoint descriptions of a line's life around a connection: terminate, connect, the
// terminated report, the restart status, the terminate status and the assignment reset.

#include "api/models/ConnectModel.h"
#include "api/operations/EndpointBase.h"

#include <optional>
#include <string>

namespace vorka::api {

struct TerminateEndpoint : Endpoint {
    // The only operation the server may take long over: it tears down a running session.
    static constexpr double terminateTimeout = 15.0;
    TerminateEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                      std::string subID, std::string deviceID, APIVersion version);
};

struct TerminateStatusEndpoint : Endpoint {
    TerminateStatusEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                            const std::string& subID);
};

struct ConnectEndpoint : Endpoint {
    ConnectEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                    const ConnectDataModel& request, APIVersion version);
};

struct AssignResetEndpoint : Endpoint {
    AssignResetEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                        const std::string& subID);
};

struct TerminatedEndpoint : Endpoint {
    TerminatedEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                       const std::string& subID, APIVersion version);
};

struct RestartEndpoint : Endpoint {
    RestartEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                    std::string subID, std::string deviceID, APIVersion version);
};

} // namespace vorka::api
