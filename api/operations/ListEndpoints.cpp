/*
 * Describes the GET requests for notices and services. The list forms put search or paging values
 * into the query, while the detail forms put one identifier into the path and also keep it as a
 * field. The notice requests carry no tokens; the service requests pass on both.
 */
#include "api/operations/ListEndpoints.h"

namespace vorka::api {

NoticeListEndpoint::NoticeListEndpoint(std::string baseURL, const SearchModel& search, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/app/noti")) {
    // An empty search still sends an (empty) list.
    queryItem = search.queryItems();
}

NoticeDetailEndpoint::NoticeDetailEndpoint(std::string baseURL, std::int64_t no, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/app/noti/" + std::to_string(no))),
      no(no) {}

VPNListEndpoint::VPNListEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                 const ServiceDataModel& paging, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version, "/app/service", accessToken,
                            refreshToken)) {
    std::vector<QueryItem> items{{"page", std::to_string(paging.page)},
                                 {"size", std::to_string(paging.size)}};
    // An empty connectType is left out altogether: page 0 and size 20 without a type give just
    // those two items.
    if (!paging.connectType.empty()) items.push_back({"connectType", paging.connectType});
    queryItem = std::move(items);
}

// The base is built before the member, so encodePathSegment still reads an intact subID; the move
// comes after it.
VPNDetailEndpoint::VPNDetailEndpoint(std::string baseURL, const Token& accessToken, const Token& refreshToken,
                                     std::string subID, APIVersion version)
    : Endpoint(makeEndpoint(std::move(baseURL), HTTPMethod::get, version,
                            "/app/service/" + encodePathSegment(subID), accessToken, refreshToken)),
      subID(std::move(subID)) {}

} // namespace vorka::api
