/*
 * Declares the GET request types for notices and services; their constructors do all the work, and
 * the detail types add the identifier they were built for.
 */
#pragma once

// Endpoint descriptions that read the notices and the member's lines (services).

#include "api/models/ServiceModel.h"
#include "api/operations/EndpointBase.h"
#include "api/transport/SearchModel.h"

#include <cstdint>

namespace vorka::api {

struct NoticeListEndpoint : Endpoint {
    NoticeListEndpoint(std::string baseURL, const SearchModel& search, APIVersion version);
};

struct NoticeDetailEndpoint : Endpoint {
    NoticeDetailEndpoint(std::string baseURL, std::int64_t no, APIVersion version);
    // Already written into the path at construction, so changing it later does not alter the
    // request.
    std::int64_t no;
};

struct VPNListEndpoint : Endpoint {
    VPNListEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                    const ServiceDataModel& paging, APIVersion version);
};

struct VPNDetailEndpoint : Endpoint {
    VPNDetailEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                      std::string subID, APIVersion version);
    // Kept as passed in, whereas the path holds the encoded form.
    std::string subID;
};

} // namespace vorka::api
