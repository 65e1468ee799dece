#pragma once

#include "tests/support/HttpsTestServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorka::test {

// A small stand-in for the service's REST API over HTTPS on loopback, driven by a JSON state
// (members, lines with their connect data, notices, the app version). It issues and checks
// tokens the way the real service does, records every request, and can be told to answer an
// operation differently (an HTTP status, "status": false, a fixed body, a delay).
//
// State (tests/support/local-service-state.json is a complete sample):
//   "members":  [{"id", "password", "type": "main"|"sub", "name", "email", "phone", "point",
//                 "lines": [subId, ...]}]              a sub member's id is its line's subId
//   "lines":    [{"no", "subId", "srvType", "pubIp", "endDate", "payType", "connectType",
//                 "serviceEndedYn", "regDate", "hasUnpaidOrder",
//                 "connect": {"sip", "aid", "apw", "ovpn": profile text, "ikev2": certificate}}]
//   "notices":  [{"no", "title", "regAdmId", "views", "regDate", "content", "fileInfos"}]
//   "appVersion": {"mac": {"version", "fileName", "filePath"}},  "appInfo": {"tos", "pp"}
//   "refreshTokens": {token: memberId}   accepted before any sign-in (a handed-over token)
//   "accessTokenSeconds": lifetime of the access tokens it issues
//   "rules": [{"path" (exact, still escaped, or "*"), "method", "times", "status", "statusFalse",
//              "body", "text", "headers", "delayMs", "unserved"}]  the first match answers instead
//              ("unserved": the request changes nothing at the service, as one lost on the way;
//              "text": the body's bytes as they are, no JSON)
// Tokens: sign-in answers "Authorization", "ZELT-RT" and "member-type"; a request whose access
// token is unknown or expired gets 401, unless it carries a known refresh token in "ZELT-RT":
// then it is served and answered with a new access token (the client's refresh exchange).
// Control requests (not logged): POST /_control/rule (a rule), /_control/clear-rules,
// /_control/expire-tokens, /_control/refresh-token {"member"}; GET /_control/state.
class LocalService {
public:
    struct Options {
        int port = 0;                     // 0 picks a free port
        std::filesystem::path requestLog; // JSON lines, one per request; empty: memory only
        std::chrono::seconds accessTokenLifetime{3600};
    };

    explicit LocalService(nlohmann::json state, Options options);
    explicit LocalService(nlohmann::json state) : LocalService(std::move(state), Options{}) {}
    ~LocalService();
    static nlohmann::json readState(const std::filesystem::path& file);

    std::string baseURL() const { return server_->baseURL(); }
    int port() const { return server_->port(); }
    std::string caFile() const { return server_->caFile(); }

    // Every API request so far (control requests excluded), as written to the log:
    // {"method", "path" (still escaped), "query": [[name, value], ...], "headers": {...}, "body"}.
    std::vector<nlohmann::json> requests() const;
    void clearRequests();

    // A rule as in the state's "rules": answers the matching requests differently.
    void addRule(nlohmann::json rule);
    void clearRules();
    // Makes every access token issued so far expired: the next request gets 401.
    void expireAccessTokens();
    // A refresh token issued to a member, as the hand-off file of a test would carry it.
    std::string issueRefreshToken(const std::string& memberID);
    // The current state (lines change their connect state with connect and terminate).
    nlohmann::json state() const;
    // From now on a request to `path` (none: let go), once recorded, waits before it is served until
    // the hold is let go; heldArrivals() counts the requests that came to wait.
    void hold(std::optional<std::string> path);
    // As hold, but the request is served first (what it changes at the service is changed as it
    // arrives) and only its answer waits.
    void holdAnswer(std::optional<std::string> path);
    int heldArrivals() const;

private:
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        nlohmann::json body;
        bool rawBody = false; // body is a JSON value written as is (bare Booleans)
    };
    struct Session {
        std::string memberID;
        std::chrono::steady_clock::time_point expires;
    };

    ScriptedReply handle(const RecordedRequest& request);
    ScriptedReply control(const RecordedRequest& request);
    Reply route(const RecordedRequest& request, const std::vector<std::string>& segments,
                const nlohmann::json& body);
    Reply authenticated(const RecordedRequest& request, const std::vector<std::string>& segments,
                        const nlohmann::json& body, const std::string& memberID);
    std::optional<std::string> authenticate(const RecordedRequest& request, Reply& reply);
    std::optional<nlohmann::json> takeRule(const std::string& method, const std::string& path);
    void record(const nlohmann::json& entry);

    const nlohmann::json* member(const std::string& id) const;
    nlohmann::json* line(const std::string& subID);
    std::vector<nlohmann::json*> linesOf(const nlohmann::json& member);
    std::string newToken(const char* prefix);

    Options options_;
    mutable std::mutex mutex_;
    nlohmann::json state_;
    std::map<std::string, Session> accessTokens_;
    std::map<std::string, std::string> refreshTokens_; // token -> member ID
    std::vector<nlohmann::json> log_;
    mutable std::mutex holdMutex_;
    std::condition_variable released_;
    std::optional<std::string> heldPath_;
    std::optional<std::string> heldAnswerPath_;
    int heldArrivals_ = 0;
    std::unique_ptr<HttpsTestServer> server_;
};

} // namespace vorka::test
