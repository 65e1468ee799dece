#pragma once

#include "api/transport/Json.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorka::api {

enum class HTTPMethod { get, post, put, delete_ };
enum class APIVersion { v1, v2 };
enum class OSPlatform { iOS, macOS };
// State of a request as screens and the VPN control keep it.
enum class APIStatus { idle, requesting, success, failure };

template <> struct EnumTexts<HTTPMethod> {
    static constexpr std::array<std::pair<HTTPMethod, std::string_view>, 4> values{{
        {HTTPMethod::get, "get"},
        {HTTPMethod::post, "post"},
        {HTTPMethod::put, "put"},
        {HTTPMethod::delete_, "delete"},
    }};
};
template <> struct EnumTexts<APIVersion> {
    static constexpr std::array<std::pair<APIVersion, std::string_view>, 2> values{{
        {APIVersion::v1, "v1"},
        {APIVersion::v2, "v2"},
    }};
};
template <> struct EnumTexts<OSPlatform> {
    static constexpr std::array<std::pair<OSPlatform, std::string_view>, 2> values{{
        {OSPlatform::iOS, "ios"},
        {OSPlatform::macOS, "mac"},
    }};
};

struct QueryItem {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const QueryItem&) const = default;
};

using HeaderMap = std::map<std::string, std::string>;

// A request as it goes on the wire.
struct HTTPRequest {
    std::string url;
    std::string method; // GET, POST, PUT, DELETE
    HeaderMap headers;
    std::optional<std::string> body;
    double timeout = 0; // seconds without progress before the request fails

    void setHeader(const std::string& name, const std::string& value) { headers[name] = value; }
};

// The description of one server operation. Each operation's own type derives from it and fills
// the fields when it is made; after that it is only read.
struct Endpoint {
    std::string baseURL;
    std::string path; // "/api/" + version + resource path, already escaped where it carries outside values
    HTTPMethod method = HTTPMethod::get;
    HeaderMap header{{"Content-Type", "application/json"}};
    std::optional<std::string> body;
    std::optional<std::vector<QueryItem>> queryItem;
    double timeout = 3.0;
    APIVersion version = APIVersion::v1;

    // Throws APIClientError::invalidPath when base URL, path and query give no URL.
    HTTPRequest makeURLRequest() const;

    // Adds "Authorization" and "ZELT-RT", each only when given.
    void addTokens(const std::optional<std::string>& accessToken,
                   const std::optional<std::string>& refreshToken);

    // "/api/" + the version's raw value + resource path.
    static std::string versionedPath(APIVersion version, std::string_view resourcePath);

    // The compact JSON text of a value, or nothing when writing fails.
    template <class T> static std::optional<std::string> encodeBody(const T& value) {
        try {
            return encodeJson(value);
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Percent-encodes an outside value (a sub ID, an order ID) as exactly one path segment: "/", "."
// runs and every other reserved character lose their meaning.
std::string encodePathSegment(std::string_view segment);

} // namespace vorka::api
