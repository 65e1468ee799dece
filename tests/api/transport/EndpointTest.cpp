/*
 * Checks how an Endpoint becomes an HTTPRequest. The helper make fills the endpoint, and
 * makeURLRequest then joins base, path and query into a URL and carries over the rest, or throws
 * an APIClientError when the base is unusable. Expected URLs and header maps are compared whole,
 * so anything extra fails as well.
 */
#include "api/transport/Endpoint.h"
#include "api/transport/APIClientError.h"

#include <gtest/gtest.h>

using namespace vorka::api;

namespace {

// Leaves body and timeout at the endpoint's defaults, which the DELETE checks below rely on.
Endpoint make(std::string base, std::string path, HTTPMethod method = HTTPMethod::get,
              std::optional<std::vector<QueryItem>> query = std::nullopt) {
    Endpoint e;
    e.baseURL = std::move(base);
    e.path = std::move(path);
    e.method = method;
    e.queryItem = std::move(query);
    return e;
}

} // namespace

TEST(Endpoint, BuildsUrlsFromBaseAndPath) {
    struct Case {
        std::string base, path;
        std::optional<std::vector<QueryItem>> query;
        std::string url;
    };
    // Values are escaped so that they cannot add query items: "a b&c=d" becomes a%20b%26c%3Dd.
    // Escapes made by encodePathSegment must survive the join, so "50%" ends as 50%25 and not
    // 50%2525, while a raw space in a path still becomes %20. An item without a value gives its
    // bare name, with no equals sign.
    const std::vector<Case> cases = {
        {"https://api.example.test", "/api/v2/app/service", std::nullopt,
         "https://api.example.test/api/v2/app/service"},
        {"https://api.example.test/", "/api/login", std::nullopt, "https://api.example.test/api/login"},
        {"https://api.example.test:8443/base", "/api/v1/member", std::nullopt,
         "https://api.example.test:8443/base/api/v1/member"},
        {"https://h.test", "/api/v1/app/noti", std::vector<QueryItem>{{"page", "1"}, {"size", "20"}},
         "https://h.test/api/v1/app/noti?page=1&size=20"},
        {"https://h.test", "/api/v1/app/noti",
         std::vector<QueryItem>{{"keyword", "a b&c=d"}, {"target", "공지"}},
         "https://h.test/api/v1/app/noti?keyword=a%20b%26c%3Dd&target=%EA%B3%B5%EC%A7%80"},
        {"https://h.test", "/api/v1/x", std::vector<QueryItem>{{"flag", std::nullopt}},
         "https://h.test/api/v1/x?flag"},
        {"https://h.test", "/api/v1/a b", std::nullopt, "https://h.test/api/v1/a%20b"},
        {"https://h.test", "/api/v1/app/service/" + encodePathSegment("a/../b"), std::nullopt,
         "https://h.test/api/v1/app/service/a%2F..%2Fb"},
        {"https://h.test", "/api/v1/app/service/" + encodePathSegment(".."), std::nullopt,
         "https://h.test/api/v1/app/service/%2E%2E"},
        {"https://h.test", "/api/v1/app/service/" + encodePathSegment("50%"), std::nullopt,
         "https://h.test/api/v1/app/service/50%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.base, c.path, HTTPMethod::get, c.query).makeURLRequest().url, c.url);
}

TEST(Endpoint, RequestCarriesMethodHeadersBodyAndTimeout) {
    Endpoint e = make("https://h.test", "/api/v1/app/terminate", HTTPMethod::post);
    e.body = R"({"subId":"s"})";
    e.timeout = 15.0;
    e.addTokens("access", std::nullopt);
    HTTPRequest r = e.makeURLRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, e.body);
    EXPECT_EQ(r.timeout, 15.0);
    // The whole map is compared: the access token goes in without a prefix, and the absent second
    // token adds no header.
    EXPECT_EQ(r.headers, (HeaderMap{{"Content-Type", "application/json"}, {"Authorization", "access"}}));

    Endpoint d = make("https://h.test", "/api/v1/member", HTTPMethod::delete_);
    EXPECT_EQ(d.makeURLRequest().method, "DELETE");
    EXPECT_FALSE(d.makeURLRequest().body);
    EXPECT_EQ(d.makeURLRequest().timeout, 3.0);
    EXPECT_EQ(Endpoint::versionedPath(APIVersion::v2, "/app/service"), "/api/v2/app/service");
}

TEST(Endpoint, BodyThatCannotBeWrittenIsLeftOut) {
    // Invalid UTF-8 cannot be written as JSON text.
    EXPECT_FALSE(Endpoint::encodeBody(std::map<std::string, std::string>{{"k", "\xff\xfe"}}));
    EXPECT_EQ(Endpoint::encodeBody(std::map<std::string, std::string>{{"k", "v"}}), R"({"k":"v"})");
}

TEST(Endpoint, BaseWithoutSchemeIsInvalidPath) {
    // The last base has the separator but nothing before it, so finding "://" is not enough to
    // accept a base.
    for (const char* base : {"", "not a url", "://x"}) {
        try {
            make(base, "/api/v1/x").makeURLRequest();
            ADD_FAILURE() << base;
        } catch (const APIClientError& e) {
            EXPECT_EQ(e.kind(), APIClientError::Case::invalidPath) << base;
        }
    }
}
