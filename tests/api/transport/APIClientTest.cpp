#include "api/transport/APIClient.h"
#include "api/transport/CurlSession.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/MemoryTokenStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace vorka;
using namespace vorka::api;
using test::HttpsTestServer;
using test::MemoryTokenStorage;
using test::RecordedRequest;
using test::ScriptedReply;

namespace {

constexpr const char* kService = R"({"status": true, "data": {"code": "OK", "message": "fine"}})";
constexpr const char* kErrorEnvelope = R"({"status": false, "data": {"code": "E401", "message": "denied"}})";

struct APIClientTest : ::testing::Test {
    HttpsTestServer server;
    std::shared_ptr<MemoryTokenStorage> storage = std::make_shared<MemoryTokenStorage>("A0", "R0");
    std::shared_ptr<log::MemorySink> logs = std::make_shared<log::MemorySink>();
    log::Logger logger{logs};

    std::shared_ptr<CurlSession> session() {
        return std::make_shared<CurlSession>(CurlSession::Options{server.caFile()});
    }
    APIClient client(bool debug = false) { return APIClient(session(), storage, debug, logger); }

    Endpoint endpoint(std::string path = "/api/v1/probe", HTTPMethod method = HTTPMethod::get) {
        Endpoint e;
        e.baseURL = server.baseURL();
        e.path = std::move(path);
        e.method = method;
        e.addTokens(storage->loadAccessToken(), std::nullopt);
        return e;
    }
};

template <class F> APIClientError apiFailure(F&& f) {
    try {
        f();
    } catch (const APIClientError& e) {
        return e;
    }
    ADD_FAILURE() << "no APIClientError";
    return APIClientError::wrongBodyData();
}

// Answers with fresh tokens to the refresh request (the one carrying the stored refresh token),
// with data to the new access token, and with 401 to the old one.
ScriptedReply tokenServer(const RecordedRequest& r,
                          std::vector<std::pair<std::string, std::string>> refreshHeaders) {
    if (r.header("ZELT-RT") == "R0") return ScriptedReply{200, refreshHeaders, "{}", {}};
    if (r.header("Authorization") == "A1" || r.header("ZELT-RT") == "R1")
        return ScriptedReply::json(kService);
    return ScriptedReply{401, {}, kErrorEnvelope, {}};
}

} // namespace

TEST_F(APIClientTest, ClassifiesStatusCodes) {
    struct Case {
        int status;
        std::optional<APIClientError::Case> failure;
    };
    const std::vector<Case> cases = {{200, std::nullopt},
                                     {299, std::nullopt},
                                     {300, APIClientError::Case::httpErrorResponse},
                                     {404, APIClientError::Case::httpErrorResponse},
                                     {500, APIClientError::Case::httpErrorResponse}};
    auto c = client();
    for (const auto& tc : cases) {
        // The error envelope in the body changes nothing for a status outside 2xx. Handlers take
        // copies: the server thread's reads of a case are ordered with the case's end only through
        // the socket, which the race check cannot see.
        server.setHandler([status = tc.status](const RecordedRequest&) {
            return ScriptedReply::json(status >= 300 ? kErrorEnvelope : kService, status);
        });
        if (!tc.failure) {
            EXPECT_EQ(c.request<BodyModel<CodeMessageModel>>(endpoint()).value.data.code, "OK") << tc.status;
            continue;
        }
        auto e = apiFailure([&] { c.request<BodyModel<CodeMessageModel>>(endpoint()); });
        EXPECT_EQ(e.kind(), *tc.failure) << tc.status;
        EXPECT_EQ(e.status(), tc.status);
    }
}

TEST_F(APIClientTest, DecodesRepliesOrTellsWhyNot) {
    auto c = client();
    auto reply = [&](std::string body) {
        server.setHandler([body](const RecordedRequest&) { return ScriptedReply::json(body); });
    };
    // A 2xx carrying the server's error envelope where other data was expected.
    reply(R"({"status": true, "data": {"code": "E9", "message": "no such line"}})");
    auto e = apiFailure([&] { c.request<BodyModel<PaginationModel>>(endpoint()); });
    ASSERT_EQ(e.kind(), APIClientError::Case::serverError);
    EXPECT_EQ(e.serverErrorBody(), (CodeMessageModel{"E9", "no such line"}));

    // Neither the expected data nor an error envelope: the first failure stands.
    reply(R"({"status": true, "data": {"totalElements": 1}})");
    e = apiFailure([&] { c.request<BodyModel<PaginationModel>>(endpoint()); });
    EXPECT_EQ(e.kind(), APIClientError::Case::decodingFailed);
    EXPECT_EQ(e.field(), "totalPages");

    for (const std::string& bad :
         std::vector<std::string>{"", "not json", "{\"status\": tr", std::string(2000, '[')}) {
        reply(bad);
        EXPECT_EQ(apiFailure([&] { c.request<BodyModel<CodeMessageModel>>(endpoint()); }).kind(),
                  APIClientError::Case::decoding);
    }
    reply("");
    EXPECT_NO_THROW(c.request<EmptyModel>(endpoint()));
    reply("true");
    EXPECT_TRUE(c.request<bool>(endpoint()).value);
    reply("{}");
    EXPECT_EQ(apiFailure([&] { c.request<bool>(endpoint()); }).kind(), APIClientError::Case::decoding);
}

TEST_F(APIClientTest, RepliesLargerThanTheLimitFailAsTransportErrors) {
    server.setHandler(
        [](const RecordedRequest&) { return ScriptedReply::json(std::string(4096, ' ') + "{}"); });
    APIClient c(std::make_shared<CurlSession>(CurlSession::Options{server.caFile(), 1024}), storage, false,
                logger);
    try {
        c.request<EmptyModel>(endpoint());
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::responseTooLarge);
    }
}

TEST_F(APIClientTest, TimeOutAndCancellationAreTransportErrors) {
    server.setHandler([](const RecordedRequest&) {
        auto r = ScriptedReply::json(kService);
        r.delay = std::chrono::seconds(4);
        return r;
    });
    auto c = client();
    try {
        c.request<BodyModel<CodeMessageModel>>(endpoint()); // 3 s time-out against a 4 s delay
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::timedOut);
    }

    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] {
        return c.request<BodyModel<CodeMessageModel>>(endpoint(), stop.get_token());
    });
    while (server.requestCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    try {
        pending.get();
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::cancelled);
    }
    EXPECT_FALSE(c.refreshInFlight());
}

TEST_F(APIClientTest, UntrustedServerIsRefused) {
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(kService); });
    APIClient c(std::make_shared<CurlSession>(), storage, false, logger); // system CAs only
    try {
        c.request<BodyModel<CodeMessageModel>>(endpoint());
        FAIL();
    } catch (const TransportError& e) {
        EXPECT_EQ(e.code(), TransportError::Code::secureConnectionFailed);
    }
}

TEST_F(APIClientTest, ConcurrentUnauthorizedRequestsShareOneRefresh) {
    std::mutex m;
    std::condition_variable cv;
    int rejected = 0;
    server.setHandler([&](const RecordedRequest& r) {
        if (r.header("Authorization") == "A0" && !r.header("ZELT-RT")) {
            // Hold both first attempts until each has been seen, so both 401s precede any refresh.
            std::unique_lock lock(m);
            ++rejected;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(2), [&] { return rejected >= 2; });
        }
        auto reply = tokenServer(r, {{"Authorization", "A1"}, {"ZELT-RT", "R1"}});
        // The second 401 has to reach its client while the refresh is still running: a 401 that
        // arrives after the refresh has ended rightly starts a refresh of its own.
        if (r.header("ZELT-RT") == "R0") reply.delay = std::chrono::milliseconds(500);
        return reply;
    });
    auto c = client();
    auto a =
        std::async(std::launch::async, [&] { return c.request<BodyModel<CodeMessageModel>>(endpoint()); });
    auto b =
        std::async(std::launch::async, [&] { return c.request<BodyModel<CodeMessageModel>>(endpoint()); });
    EXPECT_EQ(a.get().value.data.code, "OK");
    EXPECT_EQ(b.get().value.data.code, "OK");

    int refreshes = 0;
    for (const auto& r : server.requests())
        refreshes += r.header("ZELT-RT") == "R0";
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(server.requestCount(), 5u); // two attempts, one refresh, two repeats
    EXPECT_EQ(storage->loadAccessToken(), "A1");
    EXPECT_EQ(storage->loadRefreshToken(), "R1");
    EXPECT_FALSE(c.refreshInFlight());
}

TEST_F(APIClientTest, RefreshRunsOnTheThreadThatWaitsForIt) {
    // Records where the refresh reads the refresh token.
    class RecordingStorage final : public TokenStorage {
    public:
        void saveRefreshToken(const std::optional<std::string>&) override {}
        void saveAccessToken(const std::optional<std::string>&) override {}
        std::optional<std::string> loadRefreshToken() override {
            reader = std::this_thread::get_id();
            return "R0";
        }
        std::optional<std::string> loadAccessToken() override { return "A0"; }
        std::thread::id reader;
    };
    auto recording = std::make_shared<RecordingStorage>();
    server.setHandler([](const RecordedRequest& r) { return tokenServer(r, {{"Authorization", "A1"}}); });
    APIClient c(session(), recording, false, logger);
    EXPECT_EQ(c.request<BodyModel<CodeMessageModel>>(endpoint()).value.data.code, "OK");
    EXPECT_EQ(recording->reader, std::this_thread::get_id());
}

TEST_F(APIClientTest, RefreshTakesWhicheverHeadersTheReplyCarries) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> access, refresh;
        int accessSaves, refreshSaves;
    };
    const std::vector<Case> cases = {
        {"onlyRefresh", {{"ZELT-RT", "R1"}}, "A0", "R1", 0, 1},
        {"lowerCaseRefresh", {{"zelt-rt", "R1"}}, "A0", "R1", 0, 1},
        {"onlyAccess", {{"Authorization", "A1"}}, "A1", "R0", 1, 0},
        {"lowerCaseAccess", {{"authorization", "A1"}}, "A1", "R0", 1, 0},
    };
    for (const auto& tc : cases) {
        storage = std::make_shared<MemoryTokenStorage>("A0", "R0");
        server.clearRequests();
        server.setHandler(
            [headers = tc.headers](const RecordedRequest& r) { return tokenServer(r, headers); });
        auto c = client();
        auto e = endpoint("/api/v1/probe", HTTPMethod::post);
        e.body = R"({"subId":"s1"})";
        EXPECT_EQ(c.request<BodyModel<CodeMessageModel>>(e).value.data.code, "OK") << tc.name;
        EXPECT_EQ(storage->loadAccessToken(), tc.access) << tc.name;
        EXPECT_EQ(storage->loadRefreshToken(), tc.refresh) << tc.name;
        EXPECT_EQ(storage->accessSaves(), tc.accessSaves) << tc.name;
        EXPECT_EQ(storage->refreshSaves(), tc.refreshSaves) << tc.name;

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u) << tc.name;
        // The refresh repeats the request's own body; the repeat sends it once more, with the old
        // access token where the reply carried no new one.
        for (const auto& r : requests)
            EXPECT_EQ(r.body, R"({"subId":"s1"})");
        EXPECT_EQ(requests[1].header("Authorization"), "A0");
        EXPECT_EQ(requests[2].header("Authorization"), tc.access);
        EXPECT_EQ(requests[2].header("ZELT-RT"), tc.refresh == "R0" ? std::nullopt : tc.refresh);
    }
}

TEST_F(APIClientTest, RefreshFailuresEndTheRequest) {
    struct Case {
        const char* name;
        std::optional<std::string> storedRefresh;
        ScriptedReply refreshReply;
        bool repeatRejected;
        APIClientError::Case failure;
        std::size_t requestsSeen;
    };
    const std::vector<Case> cases = {
        {"noRefreshToken", std::nullopt, {}, false, APIClientError::Case::unauthorized, 1},
        {"refreshRefused", "R0", ScriptedReply{401, {}, "{}", {}}, false, APIClientError::Case::unauthorized,
         2},
        {"refreshServerError", "R0", ScriptedReply{503, {}, "{}", {}}, false,
         APIClientError::Case::httpErrorResponse, 2},
        {"refreshBodyNotJson", "R0", ScriptedReply{200, {{"Authorization", "A1"}}, "", {}}, false,
         APIClientError::Case::decoding, 2},
        {"repeatRejected", "R0", ScriptedReply{200, {{"Authorization", "A1"}}, "{}", {}}, true,
         APIClientError::Case::unauthorized, 3},
    };
    for (const auto& tc : cases) {
        storage = std::make_shared<MemoryTokenStorage>("A0", tc.storedRefresh);
        server.clearRequests();
        server.setHandler(
            [refresh = tc.refreshReply, rejected = tc.repeatRejected](const RecordedRequest& r) {
                if (r.header("ZELT-RT")) return refresh;
                if (r.header("Authorization") == "A1" && !rejected) return ScriptedReply::json(kService);
                return ScriptedReply{401, {}, "", {}};
            });
        auto c = client();
        EXPECT_EQ(apiFailure([&] { c.request<BodyModel<CodeMessageModel>>(endpoint()); }).kind(), tc.failure)
            << tc.name;
        EXPECT_EQ(server.requestCount(), tc.requestsSeen) << tc.name;
        if (tc.name != std::string("repeatRejected")) {
            EXPECT_EQ(storage->accessSaves() + storage->refreshSaves(), 0) << tc.name;
        }
    }
}

TEST_F(APIClientTest, DebugDumpsMaskSecrets) {
    server.setHandler([](const RecordedRequest&) {
        return ScriptedReply{
            200,
            {{"Content-Type", "application/json"},
             {"Authorization", "NEW-ACCESS"},
             {"ZELT-RT", "NEW-REFRESH"}},
            R"({"status": true, "data": {"pip": "1.2.3.4", "aid": "user", "apw": "TUNNEL-PASS",
                                 "cert": "<key>\n-----BEGIN PRIVATE KEY-----\nSECRETKEY\n</key>"}})",
            {}};
    });
    auto quiet = client(false);
    quiet.request<EmptyModel>(endpoint());
    EXPECT_TRUE(logs->records().empty());

    auto c = client(true);
    auto e = endpoint("/api/login", HTTPMethod::post);
    e.addTokens("OLD-ACCESS", "OLD-REFRESH");
    e.body = R"({"mberId":"member","mberPw":"MEMBER-PASS"})";
    c.request<EmptyModel>(e);
    const std::string text = logs->text();
    for (const char* secret : {"OLD-ACCESS", "OLD-REFRESH", "MEMBER-PASS", "NEW-ACCESS", "NEW-REFRESH",
                               "TUNNEL-PASS", "SECRETKEY"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    const auto records = logs->records();
    ASSERT_GE(records.size(), 8u);
    EXPECT_EQ(records[0].message, "🔴 Request");
    EXPECT_EQ(records[1].message, server.baseURL() + "/api/login");
    EXPECT_EQ(records[2].message, "POST");
    EXPECT_NE(records[4].message.find("\"mberId\":\"member\""), std::string::npos);
    EXPECT_EQ(records[5].message, "🔵 Response");
    EXPECT_NE(text.find("1.2.3.4"), std::string::npos);
}

// Bodies are printed as they went and came, keys in their own order; the refresh dump has the
// title, the URL, the header fields and the body, and no method line.
TEST_F(APIClientTest, DebugDumpsKeepTheKeysOrderAndTheRefreshDumpHasNoMethodLine) {
    server.setHandler([](const RecordedRequest& r) {
        if (r.header("ZELT-RT") == "R0") return ScriptedReply{200, {{"Authorization", "A1"}}, "{}", {}};
        if (r.header("Authorization") == "A1")
            return ScriptedReply::json(
                R"({"status":true,"data":{"zeta":1,"alpha":2,"code":"OK","message":"m"}})");
        return ScriptedReply{401, {}, kErrorEnvelope, {}};
    });
    auto c = client(true);
    auto e = endpoint("/api/v1/probe", HTTPMethod::post);
    e.body = R"({"zeta":"z","alpha":"a","mid":{"b":1,"a":2}})";
    c.request<BodyModel<CodeMessageModel>>(e);

    std::vector<std::string> lines;
    for (const auto& r : logs->records())
        lines.push_back(r.message);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "🔴 Request");
    EXPECT_EQ(lines[4], *e.body) << "as sent";

    const auto refresh = std::find(lines.begin(), lines.end(), "🔴 refresh Request");
    ASSERT_NE(refresh, lines.end());
    ASSERT_GE(lines.end() - refresh, 5);
    EXPECT_EQ(refresh[1], server.baseURL() + "/api/v1/probe");
    EXPECT_NE(refresh[2], "POST") << "no method line";
    EXPECT_EQ(refresh[2].front(), '[') << refresh[2];
    EXPECT_EQ(refresh[3], *e.body);
    EXPECT_EQ(refresh[4], "🔵 Response");

    const auto reply = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
        return l.find("\"zeta\"") != std::string::npos && l.find("\"status\"") != std::string::npos;
    });
    ASSERT_NE(reply, lines.rend());
    EXPECT_LT(reply->find("\"zeta\""), reply->find("\"alpha\"")) << *reply;
    EXPECT_LT(reply->find("\"status\""), reply->find("\"data\"")) << *reply;
}
