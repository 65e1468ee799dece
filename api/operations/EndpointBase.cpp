/*
 * Sets up what the request descriptions have in common and encodes small JSON text bodies; the
 * endpoint constructors build on it and add their own body or query.
 */
#include "api/operations/EndpointBase.h"

namespace vorka::api {

Endpoint makeEndpoint(std::string baseURL, HTTPMethod method, APIVersion version,
                      std::string_view resourcePath, const Token& accessToken, const Token& refreshToken) {
    Endpoint e;
    e.baseURL = std::move(baseURL);
    e.method = method;
    e.version = version;
    // The path is computed once here, so a later change to e.version does not rewrite it.
    e.path = Endpoint::versionedPath(version, resourcePath);
    e.addTokens(accessToken, refreshToken);
    return e;
}

std::optional<std::string> textObject(std::initializer_list<std::pair<const char*, std::string>> entries) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, value] : entries)
        object[key] = value;
    return Endpoint::encodeBody(object);
}

} // namespace vorka::api
