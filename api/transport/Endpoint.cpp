/*
 * Turns an endpoint's base URL, path, query items and headers into one HTTPRequest. libcurl parses
 * the base, the URL is rebuilt from its scheme, host, port and path, and a user name, query or
 * fragment in the base is dropped. The request copies the headers, so addTokens has to run before
 * makeURLRequest for the tokens to be sent.
 */
#include "api/transport/Endpoint.h"

#include "api/transport/APIClientError.h"

#include <curl/curl.h>

#include <memory>

namespace vorka::api {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes an unsigned char so that bytes above 127 still index the table correctly: 0xC3 gives
// "%C3".
void appendEscaped(std::string& out, unsigned char c) {
    static const char* hex = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Characters that may stand in a path as they are; everything else is escaped, except escapes
// that are already there.
std::string encodePath(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (isUnreserved(c) ||
            std::string_view("!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
            // Only the percent sign is copied; the two digits follow as unreserved characters.
            // "%2F" stays as it is, while the "%" ending "50%" becomes "%25".
            out += '%';
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// Escapes existing percent signs too, so pass raw text: "a&b" gives "a%26b", but "%20" gives
// "%2520".
std::string encodeQueryPart(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (isUnreserved(c))
            out += static_cast<char>(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};

} // namespace

// Escapes "/" as well, so "a/b" stays one segment, "a%2Fb", which encodePath later leaves
// unchanged. Dots are escaped only when nothing else is there, as ".." would mean the parent
// directory; "v1.2" keeps its dot.
std::string encodePathSegment(std::string_view segment) {
    std::string out;
    const bool onlyDots = !segment.empty() && segment.find_first_not_of('.') == std::string_view::npos;
    for (unsigned char c : segment) {
        if (isUnreserved(c) && !(onlyDots && c == '.'))
            out += static_cast<char>(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

std::string Endpoint::versionedPath(APIVersion version, std::string_view resourcePath) {
    return "/api/" + std::string(rawValue(version)) + std::string(resourcePath);
}

void Endpoint::addTokens(const std::optional<std::string>& accessToken,
                         const std::optional<std::string>& refreshToken) {
    if (accessToken) header["Authorization"] = *accessToken;
    if (refreshToken) header["ZELT-RT"] = *refreshToken;
}

HTTPRequest Endpoint::makeURLRequest() const {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, baseURL.c_str(), 0) != CURLUE_OK)
        throw APIClientError::invalidPath();
    // Gives nullopt for a part the base lacks. libcurl allocates the text, so it must be released
    // with curl_free.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* raw = nullptr;
        if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK) return std::nullopt;
        std::unique_ptr<char, CurlFree> owned(raw);
        return std::string(raw);
    };
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) throw APIClientError::invalidPath();
    const auto port = part(CURLUPART_PORT);
    std::string basePath = part(CURLUPART_PATH).value_or("");

    // The path's own leading "/" joins it to the base.
    while (!basePath.empty() && basePath.back() == '/')
        basePath.pop_back();
    std::string fullPath = basePath + (path.empty() || path.front() == '/' ? "" : "/") + encodePath(path);
    if (fullPath.empty()) fullPath = "/";

    std::string text = *scheme + "://" + *host + (port ? ":" + *port : "") + fullPath;
    // An empty list adds no "?". An item without a value is written as "name", one with an empty
    // value as "name=".
    if (queryItem && !queryItem->empty()) {
        std::string query;
        for (const auto& item : *queryItem) {
            if (!query.empty()) query += '&';
            query += encodeQueryPart(item.name);
            if (item.value) query += "=" + encodeQueryPart(*item.value);
        }
        text += "?" + query;
    }
    // Parsed again only to reject a malformed result; the request gets the text as built here.
    std::unique_ptr<CURLU, UrlDeleter> check(curl_url());
    if (!check || curl_url_set(check.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        throw APIClientError::invalidPath();

    HTTPRequest request;
    request.url = std::move(text);
    std::string methodText(rawValue(method));
    // CurlSession compares the method with "GET" and "POST" exactly, so it must be upper case.
    for (char& c : methodText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    request.method = methodText;
    request.headers = header;
    request.body = body;
    request.timeout = timeout;
    return request;
}

} // namespace vorka::api
