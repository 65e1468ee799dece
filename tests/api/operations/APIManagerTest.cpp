/*
 * Runs APIManager against a local HTTPS service and checks what each call sends, what it returns
 * or throws, and which tokens it leaves in the storage. A test first calls configure(), or
 * signIn() when it needs tokens, then adds rules that script replies, calls the manager and reads
 * the requests the service recorded. Tokens pass from one call to the next through the shared
 * storage, so tests put known values back or count saves before they compare. The header spelling
 * test scripts its own server instead, with a new manager for each row.
 */
#include "api/operations/APIManager.h"
#include "api/operations/APIEnvironment.h"
#include "api/transport/CurlSession.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/LocalService.h"
#include "tests/support/MemoryTokenStorage.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace vorka;
using namespace vorka::api;
using nlohmann::json;
using test::LocalService;
using test::MemoryTokenStorage;

namespace {

constexpr APIVersion v1 = APIVersion::v1;
constexpr APIVersion v2 = APIVersion::v2;

// Remembers the order of the calls it gets.
class RecordingStorage final : public TokenStorage {
public:
    // One list for both kinds of save, so a test can check their order relative to each other. An
    // empty optional is recorded as "none", which tells a write that clears a token from no write
    // at all.
    std::vector<std::string> calls;
    void saveRefreshToken(const std::optional<std::string>& t) override {
        calls.push_back("saveRefresh:" + t.value_or("none"));
    }
    void saveAccessToken(const std::optional<std::string>& t) override {
        calls.push_back("saveAccess:" + t.value_or("none"));
    }
    // Loads answer with no token whatever was saved, so this storage suits tests that look at the
    // writes and not ones that need a working sign-in.
    std::optional<std::string> loadRefreshToken() override { return std::nullopt; }
    std::optional<std::string> loadAccessToken() override { return std::nullopt; }
};

// Turns a thrown APIClientError into a value. An empty result means that f returned normally; any
// other exception passes through to the test, so an untyped error is not mistaken for an expected
// one.
template <class F> std::optional<APIClientError> apiFailure(F&& f) {
    try {
        f();
    } catch (const APIClientError& e) {
        return e;
    }
    return std::nullopt;
}

// The manager is an argument and not a capture, so one list can be run again after the manager has
// been configured differently. The name only goes into failure messages.
struct Operation {
    std::string name;
    std::function<void(APIManager&)> call;
};

// Every operation that throws, called with harmless arguments.
std::vector<Operation> everyOperation() {
    // Results are dropped, as callers of this list look only at the error. An operation left out
    // here is not covered by the checks for a missing client and for an invalid base URL.
    // sendErrorReport is absent because it does not throw; the test calls it separately.
    return {
        {"fetchAppInfo", [](APIManager& a) { a.fetchAppInfo(v1); }},
        {"fetchAppVersion", [](APIManager& a) { a.fetchAppVersion(v1); }},
        {"login", [](APIManager& a) { a.login("main01", "main01-pass"); }},
        {"fetchAccountInfo", [](APIManager& a) { a.fetchAccountInfo(v1); }},
        {"fetchNoticeList", [](APIManager& a) { a.fetchNoticeList(SearchModel{}, v1); }},
        {"fetchNoticeDetail", [](APIManager& a) { a.fetchNoticeDetail(1, v1); }},
        {"fetchVPNList", [](APIManager& a) { a.fetchVPNList("", 1, 20, v2); }},
        {"fetchVPNDetail", [](APIManager& a) { a.fetchVPNDetail("S1000001", v2); }},
        {"terminateService", [](APIManager& a) { a.terminateService("S1000001", "aa:bb", v2); }},
        {"fetchTerminateStatus", [](APIManager& a) { a.fetchTerminateStatus("S1000001"); }},
        {"connectService", [](APIManager& a) { a.connectService("ovpn", "S1000001", std::nullopt, v2); }},
        {"resetAssign", [](APIManager& a) { a.resetAssign("S1000001"); }},
        {"notifyTerminated", [](APIManager& a) { a.notifyTerminated("S1000001", v2); }},
        {"restartService", [](APIManager& a) { a.restartService("S1000001", "aa:bb", v1); }},
        {"placeOrder",
         [](APIManager& a) {
             a.placeOrder(OrderDataModel{"u", "S1", "P1", "O1", Decimal(1)}, v1);
         }},
        {"finishOrder", [](APIManager& a) { a.finishOrder("O1", "T1", v1); }},
        {"cancelOrder", [](APIManager& a) { a.cancelOrder(OrderCancelDataModel("O1"), v1); }},
        {"checkOrderToken", [](APIManager& a) { a.checkOrderToken("u", v1); }},
        {"fetchProducts",
         [](APIManager& a) {
             a.fetchProducts(ServiceProductType::ticket, VPNServicePaymentType::billing, v1);
         }},
        {"fetchPaymentList",
         [](APIManager& a) {
             a.fetchPaymentList(PaymentListDataModel{1, 20, ""}, v1);
         }},
        {"fetchPaymentDetail", [](APIManager& a) { a.fetchPaymentDetail("O1", v1); }},
        {"fetchPaymentProductList",
         [](APIManager& a) {
             a.fetchPaymentProductList(PaymentProductDataModel{"O1", 1, 20, ""}, v1);
         }},
        {"checkIDDuplicate", [](APIManager& a) { a.checkIDDuplicate("abc", v1); }},
        {"checkEmailDuplicate", [](APIManager& a) { a.checkEmailDuplicate("a@b", v1); }},
        {"sendEmailVerification", [](APIManager& a) { a.sendEmailVerification("id", "a@b", v1); }},
        {"checkEmailVerification", [](APIManager& a) { a.checkEmailVerification("a@b", "1", v1); }},
        {"sendPhoneVerification", [](APIManager& a) { a.sendPhoneVerification("id", "010", v1); }},
        {"checkPhoneVerification", [](APIManager& a) { a.checkPhoneVerification("010", "1", v1); }},
        {"findIDByPhone", [](APIManager& a) { a.findIDByPhone("Kim", "010", v1); }},
        {"findIDByEmail", [](APIManager& a) { a.findIDByEmail("Kim", "a@b", v1); }},
        {"findIDMessage", [](APIManager& a) { a.findIDMessage("Kim", "010", v1); }},
        {"findIDs",
         [](APIManager& a) {
             a.findIDs(IDsFindDataModel{"Kim", "010", 1, 1}, v1);
         }},
        {"issuePasswordByPhone", [](APIManager& a) { a.issuePasswordByPhone("id", "Kim", "010", v1); }},
        {"issuePasswordByEmail", [](APIManager& a) { a.issuePasswordByEmail("id", "Kim", "a@b", v1); }},
        {"resetPasswordByPhone", [](APIManager& a) { a.resetPasswordByPhone("id", "Kim", "010", v1); }},
        {"resetPasswordByEmail", [](APIManager& a) { a.resetPasswordByEmail("id", "Kim", "a@b", v1); }},
        {"checkPassword", [](APIManager& a) { a.checkPassword("pw", v1); }},
        {"signUp", [](APIManager& a) { a.signUp(SignUpDataModel{}, v1); }},
        {"cancelMembership", [](APIManager& a) { a.cancelMembership("pw", v1); }},
    };
}

struct APIManagerTest : ::testing::Test {
    LocalService service{LocalService::readState(VORKA_LOCAL_SERVICE_STATE)};
    // Members are built in the order they are declared: the logger needs the sink and the manager
    // needs the logger, so these lines cannot be swapped. GoogleTest builds a new fixture for each
    // test, so tokens, rules and log text do not carry over.
    std::shared_ptr<log::MemorySink> logs = std::make_shared<log::MemorySink>();
    log::Logger logger{logs};
    APIManager api{logger};
    std::shared_ptr<MemoryTokenStorage> storage = std::make_shared<MemoryTokenStorage>();

    std::shared_ptr<CurlSession> session(const std::string& caFile) {
        return std::make_shared<CurlSession>(CurlSession::Options{caFile});
    }
    // Passes no access token, which clears the stored one, but reads the refresh token from the
    // storage and hands it back. Calling this after signIn() therefore keeps the refresh token and
    // loses the access token.
    void configure(std::optional<std::string> baseURL = std::nullopt) {
        api.configure(baseURL.value_or(service.baseURL()), std::nullopt, storage->loadRefreshToken(),
                      session(service.caFile()), OSPlatform::macOS, false, storage);
    }
    void signIn() {
        configure();
        // An ASSERT in a helper leaves only the helper, so after a failed sign-in the calling test
        // goes on and its later checks fail as well.
        ASSERT_EQ(api.login("main01", "main01-pass"), "main");
        // Forgets the login request, so that tests which count requests start from zero.
        service.clearRequests();
    }
    json lastRequest() {
        const auto all = service.requests();
        // With nothing recorded this gives a null value, because back() on an empty list is
        // undefined. Callers that index the result need a request to have been sent.
        return all.empty() ? json() : all.back();
    }
};

} // namespace

TEST_F(APIManagerTest, NothingIsSentWithoutAClientOrAValidBaseURL) {
    // The manager exists but configure() has not run. The missing client is reported here by every
    // operation in the list, before any URL matters.
    for (const auto& op : everyOperation()) {
        auto e = apiFailure([&] { op.call(api); });
        ASSERT_TRUE(e) << op.name;
        EXPECT_EQ(e->kind(), APIClientError::Case::clientNotInitialized) << op.name;
    }
    // There is no error to catch: coming back without an exception is one half of the check, and
    // the empty request list at the end is the other.
    api.sendErrorReport(ErrorReportType::connectInfo(), v1);

    // An empty text, a text without a scheme and a scheme without a host. configure() accepts all
    // three, and the error appears only when an operation is called.
    for (const std::string bad : {"", "not a url", "https://"}) {
        configure(bad);
        // Read after configure(), which itself writes both tokens to the storage. Read earlier,
        // the counts would differ although no operation had saved anything.
        const int accessSaves = storage->accessSaves(), refreshSaves = storage->refreshSaves();
        for (const auto& op : everyOperation()) {
            auto e = apiFailure([&] { op.call(api); });
            ASSERT_TRUE(e) << op.name << " " << bad;
            EXPECT_EQ(e->kind(), APIClientError::Case::invalidURL) << op.name << " " << bad;
        }
        api.sendErrorReport(ErrorReportType::connectInfo(), v1);
        EXPECT_EQ(storage->accessSaves(), accessSaves);
        EXPECT_EQ(storage->refreshSaves(), refreshSaves);
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(APIManagerTest, ConfigurationHandsTokensToTheStorageAndLeavesDebugModeAlone) {
    // Without a configuration the token properties read none and ignore writes.
    EXPECT_EQ(api.accessToken(), std::nullopt);
    // With no configuration there is no storage to write to, so this is dropped and not kept for a
    // later configure().
    api.setRefreshToken("ignored");
    EXPECT_EQ(api.refreshToken(), std::nullopt);

    auto recording = std::make_shared<RecordingStorage>();
    api.configure(service.baseURL(), std::nullopt, "RT-1", session(service.caFile()), OSPlatform::macOS, true,
                  recording);
    // Comparing the whole list fixes the number and the order of the saves: access first, then
    // refresh. The missing access token is written as an empty value and not skipped, so a token
    // left from an earlier session does not survive.
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"saveAccess:none", "saveRefresh:RT-1"}));
    // The call above passes true, yet debug mode stays off. It is switched by setDebugMode(), so
    // reconfiguring does not change it.
    EXPECT_FALSE(api.isDebugMode());
    // Once configured, a write goes straight through to the storage, and an empty value is passed
    // on as a clearing write.
    api.setRefreshToken(std::nullopt);
    EXPECT_EQ(recording->calls.back(), "saveRefresh:none");
}

TEST_F(APIManagerTest, SignInKeepsTheTokensAndReturnsTheMemberType) {
    configure();
    EXPECT_EQ(api.login("main01", "main01-pass"), "main");
    const json request = lastRequest();
    EXPECT_EQ(request["path"], "/api/login");
    EXPECT_EQ(request["headers"]["X-Platform"], "mac");
    // The body is compared as a whole, so an additional field fails the check as surely as a
    // missing one.
    EXPECT_EQ(request["body"], (json{{"mberId", "main01"}, {"mberPw", "main01-pass"}}));
    ASSERT_TRUE(storage->loadAccessToken());
    ASSERT_TRUE(storage->loadRefreshToken());

    EXPECT_EQ(api.login("S1000001", "sub01-pass"), "sub");

    // Refused credentials: the stored refresh token is tried once, then the refusal stands.
    const int accessSaves = storage->accessSaves(), refreshSaves = storage->refreshSaves();
    auto e = apiFailure([&] { api.login("main01", "wrong"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), APIClientError::Case::unauthorized);
    // Unchanged counts mean that a refused login writes nothing, neither new tokens nor empty
    // ones. The tokens of the "sub" sign-in above are still in place.
    EXPECT_EQ(storage->accessSaves(), accessSaves);
    EXPECT_EQ(storage->refreshSaves(), refreshSaves);
}

TEST_F(APIManagerTest, EachOperationSendsAndKeepsTheTokensItShould) {
    signIn();
    // Copies of the real tokens. Most cases below overwrite the stored ones, and these are put
    // back before each call.
    const auto access = *storage->loadAccessToken();
    const auto refresh = *storage->loadRefreshToken();
    struct Case {
        std::string name;
        std::function<void()> call;
        // The two "sends" flags stand for the request headers Authorization and ZELT-RT, while
        // "keeps" says whether both tokens of the reply reach the storage. They are separate
        // because an operation can keep a refresh token that it does not send.
        bool sendsAccess, sendsRefresh, keeps;
    };
    // The rows form three groups. Version, app info and notices send no token and keep none; the
    // account and the service list and detail send the access token only and keep both from the
    // reply; the operations on a line, from "terminate" on, send both and keep both.
    const std::vector<Case> cases = {
        {"version", [&] { EXPECT_EQ(api.fetchAppVersion(v1).version, "1.0.0"); }, false, false, false},
        {"app info", [&] { api.fetchAppInfo(v1); }, false, false, false},
        {"notice list", [&] { EXPECT_EQ(api.fetchNoticeList(SearchModel{}, v1).data.size(), 3u); }, false,
         false, false},
        {"notice detail", [&] { EXPECT_EQ(api.fetchNoticeDetail(2, v1).title, "정기 점검 안내"); }, false,
         false, false},
        {"account", [&] { EXPECT_EQ(api.fetchAccountInfo(v1).memberID, "main01"); }, true, false, true},
        {"service list", [&] { EXPECT_EQ(api.fetchVPNList("", 1, 20, v2).data.size(), 2u); }, true, false,
         true},
        {"service detail", [&] { EXPECT_EQ(api.fetchVPNDetail("D2000001", v2).no, 102); }, true, false, true},
        {"terminate", [&] { EXPECT_TRUE(api.terminateService("S1000001", std::nullopt, v2).status); }, true,
         true, true},
        {"connect",
         [&] {
             EXPECT_EQ(api.connectService("ovpn", "S1000001", std::nullopt, v2).data.accessID,
                       "S1000001-user");
         },
         true, true, true},
        {"terminated", [&] { api.notifyTerminated("S1000001", v2); }, true, true, true},
        {"restart", [&] { EXPECT_TRUE(api.restartService("S1000001", "aa:bb", v1)); }, true, true, true},
        {"terminate status", [&] { EXPECT_TRUE(api.fetchTerminateStatus("S1000001")); }, true, true, true},
        {"assign reset", [&] { api.resetAssign("S1000001"); }, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Token fields in any reply: only the operations that carry tokens keep them.
        service.addRule(
            {{"path", "*"}, {"headers", {{"Authorization", "AT-other"}, {"ZELT-RT", "RT-other"}}}});
        // A case that keeps tokens leaves "AT-other" behind. Without this reset the next case
        // would send it, although the service did not issue it, and the comparison with the
        // original tokens would fail.
        storage->saveAccessToken(access);
        storage->saveRefreshToken(refresh);
        // Taken after the two lines above, since they count as saves too.
        const int saves = storage->accessSaves();
        c.call();
        const json headers = lastRequest()["headers"];
        EXPECT_EQ(headers.contains("Authorization"), c.sendsAccess);
        EXPECT_EQ(headers.contains("ZELT-RT"), c.sendsRefresh);
        // Exactly one save for each call that keeps tokens: a second write of the same value would
        // pass the comparison below but fail here.
        EXPECT_EQ(storage->accessSaves() - saves, c.keeps ? 1 : 0);
        EXPECT_EQ(*storage->loadAccessToken(), c.keeps ? "AT-other" : access);
        EXPECT_EQ(*storage->loadRefreshToken(), c.keeps ? "RT-other" : refresh);
        // Rules add up, so each turn removes its own before the next one adds another.
        service.clearRules();
    }
}

// Only the service's own answer, an object with a Boolean "status", says whether it took the report
// of a line's end: "status": false is its word that it holds no such line for this token. Anything
// else in a 2xx (empty, a proxy's or portal's page, another shape) says nothing about the line.
TEST_F(APIManagerTest, OnlyTheServicesOwnAnswerSaysWhetherItTookAnEndedLine) {
    signIn();
    using Answer = TerminatedAnswer;
    struct Case {
        const char* name;
        json rule;
        Answer answer;
    };
    const std::vector<Case> cases = {
        {"status true", {{"body", {{"status", true}}}}, Answer::taken},
        {"status false", {{"body", {{"status", false}}}}, Answer::noSuchLine},
        {"empty body", {{"text", ""}}, Answer::notTheService},
        {"a portal's page, no JSON",
         {{"text", "<html><body>Sign in to the Wi-Fi</body></html>"}},
         Answer::notTheService},
        {"an empty object", {{"body", json::object()}}, Answer::notTheService},
        {"JSON that is no object", {{"body", json("not an object")}}, Answer::notTheService},
        {"status as text", {{"body", {{"status", "true"}}}}, Answer::notTheService},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and shared, so the path and the flag common to all rows go into a
        // copy.
        auto rule = c.rule;
        rule["path"] = "/api/v2/app/terminated";
        rule["unserved"] = true;
        service.addRule(rule);
        // None of these replies may throw. Even text that is no JSON has to come back as
        // notTheService, because an exception would end the test here.
        EXPECT_EQ(api.notifyTerminated("S1000001", v2), c.answer);
        service.clearRules();
    }
    // With the rules cleared the service answers by itself, which ties the scripted shapes above
    // to its real replies: Boolean true for a line of this account, false for one it does not
    // hold.
    EXPECT_EQ(api.notifyTerminated("S1000001", v2), Answer::taken) << "the service's own";
    EXPECT_EQ(api.notifyTerminated("S9999999", v2), Answer::noSuchLine) << "another's line";
}

TEST_F(APIManagerTest, AnExpiredAccessTokenIsRefreshedAndTheRequestRepeatedOnce) {
    signIn();
    const auto oldAccess = *storage->loadAccessToken();
    // The service now refuses the token while the storage still holds it, so the manager learns of
    // the expiry only from the reply.
    service.expireAccessTokens();
    EXPECT_EQ(api.fetchVPNDetail("S1000001", v2).subID, "S1000001");
    const auto requests = service.requests();
    // The refused request, the refresh and the repeat. A fourth request would mean that something
    // was tried twice; fewer would make the indexing below invalid.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0]["headers"].contains("ZELT-RT"));
    // Compared with the token stored after the call, so this also shows that the refresh left the
    // refresh token as it was and replaced only the access token.
    EXPECT_EQ(requests[1]["headers"]["ZELT-RT"], *storage->loadRefreshToken());
    EXPECT_NE(*storage->loadAccessToken(), oldAccess);
    // The repeat must read the token again. Sending the header of the first request once more
    // would only be refused a second time.
    EXPECT_EQ(requests[2]["headers"]["Authorization"], *storage->loadAccessToken());

    // With the refresh token refused the operation ends unauthorized.
    service.expireAccessTokens();
    // The service does not know this token, so the refresh fails. The caller then gets one final
    // error and not another round of attempts.
    storage->saveRefreshToken("RT-unknown");
    auto e = apiFailure([&] { api.fetchVPNDetail("S1000001", v2); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), APIClientError::Case::unauthorized);
}

TEST_F(APIManagerTest, StatusFalseIsAResultAndFailedRequestsKeepNoToken) {
    signIn();
    // fetchTerminateStatus takes no version and goes to the v1 path, while terminateService is
    // called with v2. The two paths therefore need separate rules.
    for (const char* path : {"/api/v2/app/terminate", "/api/v2/app/connect", "/api/v1/app/restart/status",
                             "/api/v1/app/terminate/status", "/api/v2/app/service/S1000001"})
        service.addRule({{"path", path}, {"statusFalse", true}});
    EXPECT_FALSE(api.terminateService("S1000001", "aa:bb", v2).status);
    const auto connect = api.connectService("ikev2", "S1000001", std::nullopt, v2);
    EXPECT_FALSE(connect.status);
    // "status": false does not discard the rest of the reply: the connection data is still decoded
    // and returned beside the status. fetchVPNDetail below returns only the model, so its caller
    // does not see the false status.
    EXPECT_EQ(connect.data.serverIP, "127.0.0.1");
    EXPECT_FALSE(api.restartService("S1000001", "aa:bb", v1));
    EXPECT_FALSE(api.fetchTerminateStatus("S1000001"));
    EXPECT_EQ(api.fetchVPNDetail("S1000001", v2).subID, "S1000001");

    service.clearRules();
    // The old rules are removed first, because one of them scripts this same path. An HTTP error,
    // unlike a false status, throws and carries its code in status().
    service.addRule({{"path", "/api/v2/app/service/S1000001"}, {"status", 500}});
    const int saves = storage->accessSaves();
    auto e = apiFailure([&] { api.fetchVPNDetail("S1000001", v2); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), APIClientError::Case::httpErrorResponse);
    EXPECT_EQ(e->status(), 500);
    // A failed request leaves the storage untouched, so the caller can try again with the tokens
    // it had.
    EXPECT_EQ(storage->accessSaves(), saves);
}

TEST_F(APIManagerTest, ErrorReportsSendExactBodiesAndNoToken) {
    signIn();
    ServiceModel dynamicLine;
    dynamicLine.serviceType = VPNServiceType::dynamicVPN;
    dynamicLine.publicIP = "198.51.100.20";
    dynamicLine.subID = "D2000001";
    // This line has neither a service type nor a subID. In its report "srvType" is sent as "" and
    // "subId" comes from the argument, which shows that the line's own subID is not what is sent.
    ServiceModel noKind;
    noKind.publicIP = "203.0.113.10";

    struct Case {
        std::string name;
        std::function<void()> send;
        json body;
    };
    // Bodies are compared whole, so a key that is absent from a row must be absent from the
    // request. That is how the rows prove that the message given to terminateFail and the line
    // given to serviceInfo stay on the device.
    const std::vector<Case> cases = {
        {"token",
         [&] { api.sendErrorReport(ErrorReportType::tokenInvaild(), v1); },
         {{"errorType", "Token Invaild"}, {"errorMessage", "The token has expired."}, {"os", "mac"}}},
        {"terminate, message not sent",
         [&] { api.sendErrorReport(ErrorReportType::terminateFail("server said no"), v1); },
         {{"errorType", "Terminate Fail"}, {"errorMessage", "Terminate API is failed."}, {"os", "mac"}}},
        {"service info, line not sent",
         [&] { api.sendErrorReport(ErrorReportType::serviceInfo(dynamicLine), v1); },
         {{"errorType", "Service Info"}, {"errorMessage", "Unknown service type."}, {"os", "mac"}}},
        {"retry max without public IP",
         [&] {
             // An absent public IP leaves "pubIp" out of the body altogether. It is not sent as
             // null or as an empty text, unlike the empty "srvType" of a line with no kind.
             api.sendErrorReport(ErrorReportType::connectRetryMax("S1000001", "OpenVPN", std::nullopt), v1);
         },
         {{"subId", "S1000001"},
          {"protocol", "OpenVPN"},
          {"errorType", "Connect Retry Max"},
          {"errorMessage", "Maximum reconnection attempts reached."},
          {"os", "mac"}}},
        {"profile",
         [&] { api.sendErrorReport(ErrorReportType::connectProfile(), v1); },
         {{"errorType", "Connect Profile"},
          {"errorMessage", "Failed to load profile during connection"},
          {"os", "mac"}}},
        {"NEVPN",
         [&] { api.sendErrorReport(ErrorReportType::vpnNEVPNErrorDomain(), v1); },
         {{"errorType", "NEVPNErrorDomain"},
          {"errorMessage", "An error occurred in the NEVPNErrorDomain."},
          {"os", "mac"}}},
        {"with a dynamic line",
         [&] { api.sendErrorReport("Connect", "tunnel failed", dynamicLine, "IKEv2", "D2000001", v1); },
         {{"subId", "D2000001"},
          {"protocol", "IKEv2"},
          {"srvType", "dynamic"},
          {"pubIp", "198.51.100.20"},
          {"errorType", "Connect"},
          {"errorMessage", "tunnel failed"},
          {"os", "mac"}}},
        {"with a line of no kind",
         [&] { api.sendErrorReport("Connect", "tunnel failed", noKind, "OpenVPN", "S1000001", v1); },
         {{"subId", "S1000001"},
          {"protocol", "OpenVPN"},
          {"srvType", ""},
          {"pubIp", "203.0.113.10"},
          {"errorType", "Connect"},
          {"errorMessage", "tunnel failed"},
          {"os", "mac"}}},
        {"with a code",
         [&] {
             // This overload sends its first text as "errorCode" where the one above sends
             // "errorType". It takes the service kind as text and not from a line, so the body has
             // no "pubIp".
             api.sendErrorReport(std::string("E42"), std::string("boom"), std::string("S1000001"),
                                 std::string("OpenVPN"), std::string("static"), v1);
         },
         {{"subId", "S1000001"},
          {"protocol", "OpenVPN"},
          {"srvType", "static"},
          {"errorCode", "E42"},
          {"errorMessage", "boom"},
          {"os", "mac"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int saves = storage->accessSaves();
        // Failed reports are silent, so a report that was not sent must not go unnoticed: with the
        // list emptied, lastRequest() gives null and not the request of the case before.
        service.clearRequests();
        c.send();
        const json request = lastRequest();
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["path"], "/api/v1/app/error");
        EXPECT_EQ(request["body"], c.body);
        // signIn() has stored both tokens, so their absence here is a choice of the operation and
        // not a lack of tokens.
        EXPECT_FALSE(request["headers"].contains("Authorization"));
        EXPECT_FALSE(request["headers"].contains("ZELT-RT"));
        EXPECT_EQ(storage->accessSaves(), saves);
    }
}

TEST_F(APIManagerTest, ErrorReportsSwallowTheirFailuresAndPrintOnlyInDebugMode) {
    configure();
    service.addRule({{"path", "/api/v1/app/error"}, {"status", 500}});
    // The service answers 500 and the call still returns. Debug mode is off by default, so the
    // failure leaves no trace in the log either.
    api.sendErrorReport(ErrorReportType::connectInfo(), v1);
    EXPECT_EQ(logs->text(), "");

    api.setDebugMode(true);
    api.sendErrorReport(ErrorReportType::connectInfo(), v1);
    const std::string printed = logs->text();
    EXPECT_NE(printed.find("httpErrorResponse(500)"), std::string::npos) << printed;
    // The debug line names the failure, with its kind and code, but must not repeat the content of
    // the report.
    EXPECT_EQ(printed.find("Connect Info"), std::string::npos) << printed;

    // A cancelled report returns as quietly.
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, so the token is already cancelled on entry. Returning
    // without an exception is the whole check.
    api.sendErrorReport(ErrorReportType::connectInfo(), v1, stop.get_token());
}

TEST_F(APIManagerTest, OutsideSubIDsCannotReachAnotherPath) {
    signIn();
    // Slashes, dots and a space: characters that would change or break the path if the ID were
    // pasted in as it is.
    for (const std::string subID : {"a/../b", "a b", "../S1000001", "S1000001/../../member"}) {
        auto e = apiFailure([&] { api.fetchVPNDetail(subID, v2); });
        ASSERT_TRUE(e) << subID;
        EXPECT_EQ(e->kind(), APIClientError::Case::httpErrorResponse) << subID;
        // The 404 comes from the service, so the request did go out and was taken as an unknown
        // ID, not as another resource.
        EXPECT_EQ(e->status(), 404);
        const std::string path = lastRequest()["path"];
        EXPECT_EQ(path.rfind("/api/v2/app/service/", 0), 0u) << path;
        // The search starts right after the prefix, at index 20. No slash may follow, so the whole
        // ID stays a single path segment.
        EXPECT_EQ(path.find('/', std::string("/api/v2/app/service/").size()), std::string::npos) << path;
    }
    // Spells out the last ID of the loop: its three slashes become %2F while the dots stay, so
    // there is no ".." segment left to resolve.
    EXPECT_EQ(lastRequest()["path"], "/api/v2/app/service/S1000001%2F..%2F..%2Fmember");
}

TEST_F(APIManagerTest, AccountAndCommerceOperationsReturnWhatTheirRepliesSay) {
    signIn();
    const auto access = *storage->loadAccessToken();
    // A reply with HTTP status 200 whose own "status" is false. It separates a refusal that is
    // returned as a result from an HTTP failure that throws.
    const json failed = {{"status", false}, {"data", {{"code", "E1"}, {"message", "no"}}}};
    const json page = {{"status", true},
                       {"data", json::array({{{"mberId", "main01"}}})},
                       {"pagination", {{"totalElements", 1}, {"totalPages", 1}}}};
    // Replaces the current rules with a single one, so each step below sees only its own reply.
    // The headers are left out unless given, and then the reply brings no tokens to keep.
    auto script = [&](const std::string& path, json body, std::optional<json> headers = std::nullopt) {
        service.clearRules();
        json rule{{"path", path}, {"status", 200}, {"body", std::move(body)}};
        if (headers) rule["headers"] = *headers;
        service.addRule(rule);
    };

    // Status texts, found IDs and pages come back as results, "status": false included.
    script("/api/v1/user/send-verification", failed);
    EXPECT_FALSE(api.sendEmailVerification("main01", "a@b.kr", v1));
    // The address goes out twice, as "email" and as "contact", and both must be present.
    EXPECT_EQ(lastRequest()["body"],
              (json{{"mberId", "main01"}, {"email", "a@b.kr"}, {"contact", "a@b.kr"}}));
    EXPECT_FALSE(lastRequest()["headers"].contains("Authorization"));
    script("/api/v1/user/find-id", {{"status", false}, {"data", "main01"}});
    // The ID is taken from "data" even though "status" is false, so a caller cannot use the
    // returned text as proof of a true status.
    EXPECT_EQ(api.findIDByPhone("김보라", "010-0000-0001", v1), "main01");
    script("/api/v1/user/find-ids", page);
    const auto ids = api.findIDs(IDsFindDataModel{"김보라", "main01@example.com", 1, 1}, v1);
    ASSERT_EQ(ids.data.size(), 1u);
    EXPECT_EQ(ids.data[0].memberID, "main01");
    EXPECT_EQ(ids.pagination.totalElements, 1);
    script("/api/v1/user/issue-password", failed);
    EXPECT_FALSE(api.issuePasswordByEmail("main01", "김보라", "a@b.kr", v1));
    EXPECT_EQ(logs->text(), ""); // debug lines only in debug mode

    // Served by the local service itself: duplicate checks, the bare Boolean of the password check.
    service.clearRules();
    // True means that the ID is already taken: "main01" exists and "nobody" does not.
    EXPECT_TRUE(api.checkIDDuplicate("main01", v1));
    EXPECT_FALSE(api.checkIDDuplicate("nobody", v1));
    EXPECT_TRUE(api.checkEmailDuplicate("main01@example.com", v1));
    // The address is part of the path, so "@" has to be sent as %40.
    EXPECT_EQ(lastRequest()["path"], "/api/v1/user/email/main01%40example.com/exists");
    EXPECT_TRUE(api.checkPassword("main01-pass", v1));
    EXPECT_FALSE(api.checkPassword("wrong", v1));
    EXPECT_FALSE(lastRequest()["headers"].contains("ZELT-RT"));
    script("/api/v1/member/check-password", {{"status", true}});
    // The endpoint normally replies with a bare Boolean. An object in its place is a decoding
    // error, even when it holds "status": true, and is not read as a correct password.
    auto e = apiFailure([&] { api.checkPassword("main01-pass", v1); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), APIClientError::Case::decoding);

    // The withdrawal is the one member request that sends both tokens; "zelt-rt" stands in.
    script("/api/v1/member", {{"status", true}, {"data", {{"code", "200"}, {"message", "bye"}}}},
           json{{"Authorization", "AT-new"}, {"zelt-rt", "RT-new"}});
    EXPECT_TRUE(api.cancelMembership("main01-pass", v1));
    EXPECT_EQ(lastRequest()["method"], "DELETE");
    // This DELETE carries a body, so the password travels there and not in the path or the query.
    EXPECT_EQ(lastRequest()["body"], (json{{"mberPw", "main01-pass"}}));
    EXPECT_TRUE(lastRequest()["headers"].contains("ZELT-RT"));
    EXPECT_EQ(storage->loadAccessToken(), "AT-new");
    EXPECT_EQ(storage->loadRefreshToken(), "RT-new");

    // Commerce sends the access token only and keeps the reply's tokens.
    storage->saveAccessToken(access);
    // The token saved just above replaces the "AT-new" left by the withdrawal. The reply says
    // "status": false and still yields its order ID, and it brings an access token but no refresh
    // token.
    script("/api/v1/appstore/payment/ord", {{"status", false}, {"data", {{"ordId", "O-1"}}}},
           json{{"Authorization", "AT-2"}});
    EXPECT_EQ(api.placeOrder(OrderDataModel{"u-1", "S1000001", "P1", "O-1", Decimal(9900)}, v1).orderID,
              "O-1");
    // The request carries the token held before the call; "AT-2" from the reply is stored for the
    // calls that follow.
    EXPECT_EQ(lastRequest()["headers"]["Authorization"], access);
    EXPECT_FALSE(lastRequest()["headers"].contains("ZELT-RT"));
    EXPECT_EQ(storage->loadAccessToken(), "AT-2");
    script("/api/v1/appstore/payment/ord/failure", failed);
    api.setDebugMode(true);
    EXPECT_FALSE(api.cancelOrder(OrderCancelDataModel("O-1"), v1));
    // The whole log is compared: the code and message of the refusal make one line, and nothing
    // was printed by the calls made while debug mode was off.
    EXPECT_EQ(logs->text(), "E1 no\n");
    script(
        "/api/v1/payment/service/products",
        {{"status", true}, {"data", json::array({{{"prdCode", 3}, {"prdCnt", 1}, {"prdPriceIos", 4400}}})}});
    const auto products = api.fetchProducts(ServiceProductType::ticket, VPNServicePaymentType::billing, v1);
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0].code, 3);
    // The query is recorded as a list of pairs, so this checks the order of the parameters as well
    // as the texts of the two enum values.
    EXPECT_EQ(lastRequest()["query"], json::parse(R"([["srvType", "ticket"], ["payType", "billing"]])"));
}

// Header spellings the server may use, from a scripted server.
TEST(APIEnvironment, TheRawValueIsTheHostsPrefix) {
    const struct {
        APIEnvironment environment;
        const char* raw;
        const char* url;
    } cases[] = {
        {APIEnvironment::stage, "", "https://api.vorka.example"},
        {APIEnvironment::dev, "dev.", "https://dev.api.vorka.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.environment), c.raw);
        EXPECT_EQ(baseURL(c.environment, "api.vorka.example"), c.url);
    }
    // A host with a port, as a test service has, keeps it.
    EXPECT_EQ(baseURL(APIEnvironment::stage, "127.0.0.1:8443"), "https://127.0.0.1:8443");
}

TEST(APIManagerHeaders, TokensAndMemberTypeAreTakenByTheirExactSpelling) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> access, refresh;
        std::string memberType;
    };
    // Row one accepts "zelt-rt" and "Member-Type" when they stand alone. In row two "ZELT-RT" and
    // "member-type" win over their other spellings, and with no Authorization the access token
    // stays A0. In row three the lower-case "authorization" is not taken, so A0 and R0 stay and
    // the member type is empty.
    const std::vector<Case> cases = {
        {{{"Authorization", "A1"}, {"zelt-rt", "r1"}, {"Member-Type", "sub"}}, "A1", "r1", "sub"},
        {{{"ZELT-RT", "R1"}, {"zelt-rt", "r1"}, {"member-type", "main"}, {"Member-Type", "sub"}},
         "A0",
         "R1",
         "main"},
        {{{"authorization", "a1"}}, "A0", "R0", ""},
    };
    test::HttpsTestServer server;
    for (const auto& c : cases) {
        // The handler holds c by reference. That works because the table outlives the loop and the
        // handler is replaced at the start of each turn.
        server.setHandler([&](const test::RecordedRequest&) {
            return test::ScriptedReply{200, c.headers, "", {}};
        });
        // A new storage and manager for each row, so a token that was not replaced shows up as A0
        // or R0 and not as the value from the row before.
        auto storage = std::make_shared<MemoryTokenStorage>();
        APIManager api;
        api.configure(server.baseURL(), "A0", "R0",
                      std::make_shared<CurlSession>(CurlSession::Options{server.caFile()}), OSPlatform::macOS,
                      false, storage);
        // The member type comes from the reply's headers. When none matches, login still succeeds
        // and returns an empty text.
        EXPECT_EQ(api.login("id", "pw"), c.memberType);
        EXPECT_EQ(storage->loadAccessToken(), c.access);
        EXPECT_EQ(storage->loadRefreshToken(), c.refresh);
    }
}

// The provider reconfigures at every tunnel start while earlier calls may still run.
TEST_F(APIManagerTest, ReconfiguringWhileOperationsRunIsSafe) {
    signIn();
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    // Four threads make ten rounds each, so up to 40 pairs of requests overlap with the
    // reconfiguring below.
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                try {
                    api.fetchNoticeList(SearchModel{}, v1);
                    api.fetchVPNDetail("S1000001", v2);
                    (void)api.accessToken();
                } catch (const std::exception&) {
                    // An exception that leaves a thread's function ends the whole process, so it
                    // is caught here and only counted.
                    ++failures;
                }
            }
        });
    }
    std::thread configurer([&] {
        // At most 20 turns, and fewer when the callers finish first, so the test does not wait for
        // reconfiguring that no longer overlaps with anything.
        for (int i = 0; i < 20 && !done; ++i) {
            // Each turn clears the stored access token and swaps the session, so a caller can lose
            // its token between two requests. The zero count at the end requires its operation to
            // succeed all the same.
            configure();
            api.setDebugMode(i % 2 == 0);
        }
    });
    // The callers are joined before done is set. Setting it earlier would stop the reconfiguring
    // while they still run, and the overlap under test would be gone.
    for (auto& t : callers)
        t.join();
    done = true;
    configurer.join();
    // Read after all the joins, when no thread can change the count any more.
    EXPECT_EQ(failures, 0);
}
