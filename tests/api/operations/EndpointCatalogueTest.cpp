#include "api/operations/AppEndpoints.h"
#include "api/operations/LifecycleEndpoints.h"
#include "api/operations/ListEndpoints.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorka::api;
using nlohmann::json;

namespace {

const std::string kBase = "https://api.example.test";
const HeaderMap kPlain{{"Content-Type", "application/json"}};
const HeaderMap kBoth{{"Content-Type", "application/json"}, {"Authorization", "AT"}, {"ZELT-RT", "RT"}};
const HeaderMap kAccess{{"Content-Type", "application/json"}, {"Authorization", "AT"}};
using Query = std::optional<std::vector<QueryItem>>;

// What one description must hold. "{v}" in the path stands for the version segment.
struct Expected {
    std::string name;
    std::function<Endpoint(APIVersion)> make;
    HTTPMethod method;
    std::string path;
    HeaderMap header;
    json body = nullptr; // null: no body
    Query query = std::nullopt;
    double timeout = 3.0;
    bool versioned = true; // false: the path never carries the version given
};

std::vector<Expected> catalogue();

void check(const Expected& c) {
    for (APIVersion v : {APIVersion::v1, APIVersion::v2}) {
        SCOPED_TRACE(c.name + " " + std::string(rawValue(v)));
        const Endpoint e = c.make(v);
        std::string path = c.path;
        if (auto at = path.find("{v}"); at != std::string::npos)
            path.replace(at, 3, std::string(rawValue(c.versioned ? v : APIVersion::v1)));
        EXPECT_EQ(e.baseURL, kBase);
        EXPECT_EQ(e.method, c.method);
        EXPECT_EQ(e.path, path);
        EXPECT_EQ(e.header, c.header);
        if (c.body.is_null()) {
            EXPECT_FALSE(e.body.has_value());
        } else {
            ASSERT_TRUE(e.body.has_value()) << "no body";
            EXPECT_EQ(json::parse(*e.body), c.body);
        }
        EXPECT_EQ(e.queryItem, c.query);
        EXPECT_EQ(e.timeout, c.timeout);
        EXPECT_EQ(e.version, c.versioned ? v : APIVersion::v1);
    }
}

std::vector<Expected> catalogue() {
    using M = HTTPMethod;
    std::vector<Expected> list = {
        // A line's life around a connection.
        {"terminate",
         [](APIVersion v) { return TerminateEndpoint(kBase, "AT", "RT", "S1", "aa:bb", v); },
         M::post,
         "/api/{v}/app/terminate",
         kBoth,
         {{"subId", "S1"}, {"deviceId", "aa:bb"}},
         std::nullopt,
         15.0},
        {"terminate status",
         [](APIVersion) { return TerminateStatusEndpoint(kBase, "AT", "RT", "S1"); },
         M::post,
         "/api/{v}/app/terminate/status",
         kBoth,
         {{"subId", "S1"}},
         std::nullopt,
         3.0,
         false},
        {"connect",
         [](APIVersion v) {
             return ConnectEndpoint(kBase, "AT", "RT",
                                    ConnectDataModel{"S1", "ovpn", OSPlatform::macOS, "aa"}, v);
         },
         M::post,
         "/api/{v}/app/connect",
         kBoth,
         {{"subId", "S1"}, {"type", "ovpn"}, {"appType", "mac"}, {"deviceId", "aa"}}},
        {"connect without device",
         [](APIVersion v) {
             return ConnectEndpoint(kBase, "AT", "RT", ConnectDataModel{"S1", "ikev2", OSPlatform::macOS, {}},
                                    v);
         },
         M::post,
         "/api/{v}/app/connect",
         kBoth,
         {{"subId", "S1"}, {"type", "ikev2"}, {"appType", "mac"}}},
        {"assign reset",
         [](APIVersion) { return AssignResetEndpoint(kBase, "AT", "RT", "S1"); },
         M::post,
         "/api/{v}/assign/reset",
         kBoth,
         {{"subId", "S1"}},
         std::nullopt,
         3.0,
         false},
        {"terminated",
         [](APIVersion v) { return TerminatedEndpoint(kBase, "AT", "RT", "S1", v); },
         M::post,
         "/api/{v}/app/terminated",
         kBoth,
         {{"subId", "S1"}}},
        {"restart", [](APIVersion v) { return RestartEndpoint(kBase, "AT", "RT", "S1", "aa:bb", v); }, M::get,
         "/api/{v}/app/restart/status", kBoth, nullptr,
         std::vector<QueryItem>{{"subId", "S1"}, {"deviceId", "aa:bb"}}},

        // The app's own dealings.
        {"app info", [](APIVersion v) { return AppInfoEndpoint(kBase, v); }, M::get, "/api/{v}/config/info",
         kPlain, nullptr},
        {"app version mac", [](APIVersion v) { return AppVersionEndpoint(kBase, OSPlatform::macOS, v); },
         M::get, "/api/{v}/config/version/mac", kPlain, nullptr},
        {"app version ios", [](APIVersion v) { return AppVersionEndpoint(kBase, OSPlatform::iOS, v); },
         M::get, "/api/{v}/config/version/ios", kPlain, nullptr},
        {"error report",
         [](APIVersion v) {
             ErrorDataModel report;
             report.errorType = "Connect Info";
             report.os = OSPlatform::macOS;
             return ErrorReportEndpoint(kBase, report, v);
         },
         M::post,
         "/api/{v}/app/error",
         kPlain,
         {{"errorType", "Connect Info"}, {"os", "mac"}}},
        {"empty error report", [](APIVersion v) { return ErrorReportEndpoint(kBase, ErrorDataModel{}, v); },
         M::post, "/api/{v}/app/error", kPlain, json::object()},
        {"error list", [](APIVersion v) { return ErrorListEndpoint(kBase, v); }, M::get, "/api/{v}/app/error",
         kPlain, nullptr},
        {"login",
         [](APIVersion) {
             return LoginEndpoint(kBase, LoginDataModel{"id1", "pw1", OSPlatform::macOS});
         },
         M::post,
         "/api/login",
         HeaderMap{{"Content-Type", "application/json"}, {"X-Platform", "mac"}},
         {{"mberId", "id1"}, {"mberPw", "pw1"}},
         std::nullopt,
         3.0,
         false},
        {"account", [](APIVersion v) { return AccountInfoEndpoint(kBase, "AT", std::nullopt, v); }, M::get,
         "/api/{v}/member", kAccess, nullptr},

        // Notices and lines.
        {"notice list, nothing set", [](APIVersion v) { return NoticeListEndpoint(kBase, SearchModel{}, v); },
         M::get, "/api/{v}/app/noti", kPlain, nullptr, std::vector<QueryItem>{}},
        {"notice list",
         [](APIVersion v) {
             SearchModel s;
             s.page = 2;
             s.size = 10;
             s.sort = "regDate,desc";
             s.keyword = "";
             return NoticeListEndpoint(kBase, s, v);
         },
         M::get, "/api/{v}/app/noti", kPlain, nullptr,
         std::vector<QueryItem>{{"keyword", ""}, {"sort", "regDate,desc"}, {"size", "10"}, {"page", "2"}}},
        {"notice detail", [](APIVersion v) { return NoticeDetailEndpoint(kBase, 15, v); }, M::get,
         "/api/{v}/app/noti/15", kPlain, nullptr},
        {"service list",
         [](APIVersion v) {
             return VPNListEndpoint(kBase, "AT", std::nullopt, ServiceDataModel{"", 1, 20}, v);
         },
         M::get, "/api/{v}/app/service", kAccess, nullptr,
         std::vector<QueryItem>{{"page", "1"}, {"size", "20"}}},
        {"service list, connected only",
         [](APIVersion v) {
             return VPNListEndpoint(kBase, "AT", std::nullopt, ServiceDataModel{"connected", 3, -1}, v);
         },
         M::get, "/api/{v}/app/service", kAccess, nullptr,
         std::vector<QueryItem>{{"page", "3"}, {"size", "-1"}, {"connectType", "connected"}}},
        {"service detail", [](APIVersion v) { return VPNDetailEndpoint(kBase, "AT", std::nullopt, "S1", v); },
         M::get, "/api/{v}/app/service/S1", kAccess, nullptr},
    };
    return list;
}

} // namespace

TEST(EndpointCatalogue, EveryDescriptionHoldsItsMethodPathHeadersBodyQueryAndTimeout) {
    for (const auto& c : catalogue())
        check(c);
}

TEST(EndpointCatalogue, TokenFieldsFollowWhatIsPassed) {
    struct Case {
        Token access, refresh;
        HeaderMap header;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, kPlain},
        {std::nullopt, "RT", {{"Content-Type", "application/json"}, {"ZELT-RT", "RT"}}},
        {"", std::nullopt, {{"Content-Type", "application/json"}, {"Authorization", ""}}},
        {"AT", "RT", kBoth},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminatedEndpoint(kBase, c.access, c.refresh, "S1", APIVersion::v2).header, c.header);
        EXPECT_EQ(VPNDetailEndpoint(kBase, c.access, c.refresh, "S1", APIVersion::v2).header, c.header);
    }
}

TEST(EndpointCatalogue, OutsideValuesStayInsideTheirPathSegment) {
    struct Case {
        std::string subID, path;
    };
    const std::vector<Case> cases = {
        {"a/../b", "/api/v2/app/service/a%2F..%2Fb"},
        {"a b", "/api/v2/app/service/a%20b"},
        {"..", "/api/v2/app/service/%2E%2E"},
        {"x?y#z", "/api/v2/app/service/x%3Fy%23z"},
        {"", "/api/v2/app/service/"},
    };
    for (const auto& c : cases) {
        const VPNDetailEndpoint e(kBase, std::nullopt, std::nullopt, c.subID, APIVersion::v2);
        EXPECT_EQ(e.path, c.path);
        EXPECT_EQ(e.subID, c.subID);
        EXPECT_EQ(e.makeURLRequest().url, kBase + c.path);
    }
}
