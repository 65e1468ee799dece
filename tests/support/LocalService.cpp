/*
 * Plays the account and line service over HTTPS from a JSON state held in memory, so a client can
 * sign in, refresh tokens, list lines and connect them. Each request is logged, may be held, is
 * matched against scripted rules, then routed to an answer that the matching rule can still
 * change. One mutex guards the state, tokens and log; the helpers that touch them expect handle()
 * to hold it already, while the public methods take it themselves. A second mutex guards the
 * holds, so a waiting request does not block the others. Paths under /_control/ let another
 * process drive the rules and tokens.
 */
#include "tests/support/LocalService.h"

#include <httplib.h>

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <strings.h>

namespace vorka::test {

using nlohmann::json;

namespace {

json envelope(bool status, json data) {
    return json{{"status", status}, {"data", std::move(data)}};
}

json codeMessage(const std::string& code, const std::string& message) {
    return json{{"code", code}, {"message", message}};
}

std::optional<std::string> headerAnyCase(const RecordedRequest& r, const char* name) {
    return r.headerAnyCase(name);
}

// Splits first and decodes afterwards, so an escaped slash stays inside its segment:
// "/api/v1/a%2Fb" gives "api", "v1" and "a/b". A trailing slash adds an empty segment, which makes
// the path match no route of the shorter length.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(httplib::detail::decode_url(path.substr(start, end - start), false));
        start = end + 1;
    }
    return out;
}

std::string query(const RecordedRequest& r, const std::string& name, const std::string& fallback = "") {
    for (const auto& [n, v] : r.queryItems)
        if (n == name) return v;
    return fallback;
}

// Text that is no number or does not fit falls back like a missing one, since stoll throws for
// both. Trailing characters are ignored: "12x" gives 12.
long long queryNumber(const RecordedRequest& r, const std::string& name, long long fallback) {
    const std::string text = query(r, name);
    if (text.empty()) return fallback;
    try {
        return std::stoll(text);
    } catch (...) {
        return fallback;
    }
}

// One page of rows, pages counted from 1, in the paged envelope.
json page(const std::vector<json>& rows, long long pageNumber, long long size) {
    if (size <= 0) size = 20;
    if (pageNumber <= 0) pageNumber = 1;
    json data = json::array();
    // With 45 rows, page 2 of size 20 starts at index 20 and ends before 40. A page past the end
    // has no rows but still reports the totals.
    const auto first = static_cast<std::size_t>((pageNumber - 1) * size);
    for (std::size_t i = first; i < rows.size() && i < first + static_cast<std::size_t>(size); ++i)
        data.push_back(rows[i]);
    // Rounded up: 45 rows of size 20 give (45 + 19) / 20 = 3 pages, and no rows give 0.
    const auto total = static_cast<long long>(rows.size());
    return json{{"status", true},
                {"data", data},
                {"pagination", {{"totalElements", total}, {"totalPages", (total + size - 1) / size}}}};
}

// Copies just the listed fields, so a line's "connect" object, with what is needed to connect,
// stays out of listings. A field missing from the state is left out of the row rather than sent as
// null.
json serviceRow(const json& line) {
    json row = json::object();
    for (const char* key : {"no", "subId", "srvType", "pubIp", "endDate", "payType", "connectType",
                            "serviceEndedYn", "regDate"})
        if (line.contains(key)) row[key] = line[key];
    row["hasUnpaidOrder"] = line.value("hasUnpaidOrder", false);
    return row;
}

json noticeRow(const json& n) {
    return json{{"no", n.value("no", std::int64_t{0})},
                {"title", n.value("title", "")},
                {"regAdmId", n.value("regAdmId", "")},
                {"views", n.value("views", 0)},
                {"regDate", n.value("regDate", "")}};
}

json noticeSimple(const json& n) {
    return json{{"no", n.value("no", std::int64_t{0})},
                {"title", n.value("title", "")},
                {"regDate", n.value("regDate", "")},
                {"views", n.value("views", 0)}};
}

// Header fields of the connection rather than of the request.
bool isTransportHeader(const std::string& name) {
    for (const char* n : {"Host", "Accept", "Content-Length", "User-Agent", "REMOTE_ADDR", "REMOTE_PORT",
                          "LOCAL_ADDR", "LOCAL_PORT", "Connection", "Accept-Encoding"})
        if (strcasecmp(n, name.c_str()) == 0) return true;
    return false;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LocalService::LocalService(json state, Options options)
    : options_(std::move(options)), state_(std::move(state)) {
    if (!state_.is_object()) throw std::runtime_error("local service: the state must be a JSON object");
    // Later code indexes these lists without checking. On a const json, operator[] with a missing
    // key is undefined, so member() relies on "members" being there.
    for (const char* list : {"members", "lines", "notices", "rules"})
        if (!state_.contains(list)) state_[list] = json::array();
    // A lifetime in the state wins over the one in the options.
    if (state_.contains("accessTokenSeconds"))
        options_.accessTokenLifetime = std::chrono::seconds(state_["accessTokenSeconds"].get<long long>());
    // Refresh tokens a test hands to a process before any sign-in.
    if (state_.contains("refreshTokens"))
        for (const auto& [token, memberID] : state_["refreshTokens"].items())
            refreshTokens_[token] = memberID.get<std::string>();
    // Emptied once here, because record() only appends. It also makes an unwritable path fail at
    // the start instead of losing entries silently later.
    if (!options_.requestLog.empty()) {
        std::ofstream truncate(options_.requestLog, std::ios::trunc);
        if (!truncate)
            throw std::runtime_error("local service: cannot write " + options_.requestLog.string());
    }
    // Created last: its thread may call handle() as soon as it listens, and by then the state,
    // tokens and log must be ready.
    server_ = std::make_unique<HttpsTestServer>([this](const RecordedRequest& r) { return handle(r); },
                                                options_.port);
    if (server_->port() <= 0) throw std::runtime_error("local service: cannot listen on the port");
}

// Throws for a file that cannot be opened, and json::parse throws for one that is not valid JSON.
json LocalService::readState(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("local service: cannot read " + file.string());
    return json::parse(in);
}

std::vector<json> LocalService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void LocalService::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void LocalService::addRule(json rule) {
    std::lock_guard lock(mutex_);
    state_["rules"].push_back(std::move(rule));
}

void LocalService::clearRules() {
    std::lock_guard lock(mutex_);
    state_["rules"] = json::array();
}

// The tokens stay in the map but fail the "expires > now" test in authenticate(). Refresh tokens
// are left alone, so the next request that carries one goes through the refresh exchange.
void LocalService::expireAccessTokens() {
    std::lock_guard lock(mutex_);
    for (auto& [token, session] : accessTokens_)
        session.expires = std::chrono::steady_clock::time_point::min();
}

// The member is not looked up here. A token for an unknown ID passes authenticate() and then gets
// a 401 from authenticated().
std::string LocalService::issueRefreshToken(const std::string& memberID) {
    std::lock_guard lock(mutex_);
    std::string token = newToken("RT-");
    refreshTokens_[token] = memberID;
    return token;
}

json LocalService::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Twelve random bytes become 24 hex digits after the prefix, high half first: byte 0xaf adds "af".
std::string LocalService::newToken(const char* prefix) {
    unsigned char bytes[12];
    RAND_bytes(bytes, sizeof bytes);
    static const char* hex = "0123456789abcdef";
    std::string token = prefix;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// The pointer leads into state_, so it holds only while the caller keeps the mutex and the member
// list is not changed.
const json* LocalService::member(const std::string& id) const {
    for (const auto& m : state_["members"])
        if (m.value("id", "") == id) return &m;
    return nullptr;
}

json* LocalService::line(const std::string& subID) {
    for (auto& l : state_["lines"])
        if (l.value("subId", "") == subID) return &l;
    return nullptr;
}

// Gives pointers into state_, so callers can change a line in place. IDs the member lists but
// "lines" does not contain are skipped.
std::vector<json*> LocalService::linesOf(const json& m) {
    std::vector<json*> out;
    for (const auto& subID : m.value("lines", json::array()))
        if (json* l = line(subID.get<std::string>())) out.push_back(l);
    return out;
}

void LocalService::record(const json& entry) {
    log_.push_back(entry);
    if (options_.requestLog.empty()) return;
    std::ofstream out(options_.requestLog, std::ios::app);
    out << entry.dump() << '\n';
}

// The first matching rule in list order wins, so an earlier "*" rule hides later ones for a single
// path. A rule without "method" matches every method. The caller must hold the mutex.
std::optional<json> LocalService::takeRule(const std::string& method, const std::string& path) {
    for (auto it = state_["rules"].begin(); it != state_["rules"].end(); ++it) {
        json& rule = *it;
        if (rule.value("path", "") != path && rule.value("path", "") != "*") continue;
        if (rule.contains("method") && upper(rule["method"].get<std::string>()) != method) continue;
        // Copied first, because the erase below destroys the rule. With "times" 2, the first match
        // stores 1 and the second erases the rule; without "times" it stays until cleared.
        json taken = rule;
        if (rule.contains("times")) {
            const int left = rule["times"].get<int>() - 1;
            if (left <= 0)
                state_["rules"].erase(it);
            else
                rule["times"] = left;
        }
        return taken;
    }
    return std::nullopt;
}

LocalService::~LocalService() {
    hold(std::nullopt); // a held request is let go before the server stops
    holdAnswer(std::nullopt);
}

// One path is held at a time. Setting another path, or nullopt, lets go the requests waiting on
// the old one, since each waits for heldPath_ to differ from its own path.
void LocalService::hold(std::optional<std::string> path) {
    {
        std::lock_guard lock(holdMutex_);
        heldPath_ = std::move(path);
    }
    released_.notify_all();
}

void LocalService::holdAnswer(std::optional<std::string> path) {
    {
        std::lock_guard lock(holdMutex_);
        heldAnswerPath_ = std::move(path);
    }
    released_.notify_all();
}

// Counts both kinds of hold together and is never reset, so a request held before routing and
// again before its answer counts twice.
int LocalService::heldArrivals() const {
    std::lock_guard lock(holdMutex_);
    return heldArrivals_;
}

ScriptedReply LocalService::handle(const RecordedRequest& request) {
    // Control requests go first, so they are not logged, held or matched against rules. No lock is
    // taken yet, which matters because the methods control() calls lock the mutex themselves.
    if (request.path.rfind("/_control/", 0) == 0) return control(request);

    json body;
    bool bodyIsJson = false;
    if (!request.body.empty()) {
        // The last argument turns exceptions off; bad JSON gives a discarded value instead.
        body = json::parse(request.body, nullptr, false);
        bodyIsJson = !body.is_discarded();
    }
    json entry{{"method", request.method},
               {"path", request.path},
               {"query", json::array()},
               {"headers", json::object()}};
    // Query items are logged as [name, value] pairs, which keeps order and repeats. Headers go
    // into an object, where a repeated name keeps its last value.
    for (const auto& [n, v] : request.queryItems)
        entry["query"].push_back({n, v});
    for (const auto& [n, v] : request.headers)
        if (!isTransportHeader(n)) entry["headers"][n] = v;
    entry["body"] = request.body.empty() ? json(nullptr) : bodyIsJson ? body : json(request.body);
    // An absent or unparsable body becomes an empty object, so the routes' body.value() calls give
    // their defaults instead of throwing.
    if (!bodyIsJson) body = json::object();

    {
        // Logged before the hold, so a test can already see a held request in requests().
        std::lock_guard lock(mutex_);
        record(entry);
    }
    {
        std::unique_lock hold(holdMutex_);
        if (heldPath_ == request.path) {
            ++heldArrivals_;
            released_.wait(hold, [&] { return heldPath_ != request.path; });
        }
    }
    // Held across both the choice of the rule and the routing, so that two requests cannot use up
    // the same last "times" or change the state at once.
    std::unique_lock lock(mutex_);
    const std::optional<json> rule = takeRule(request.method, request.path);
    // An unserved request changes nothing at the service: only the rule's answer goes back.
    Reply reply =
        rule && rule->value("unserved", false) ? Reply{} : route(request, splitPath(request.path), body);
    // Released before the answer is held: the service has already acted on the request, though its
    // client has heard nothing, and other requests can go on.
    lock.unlock();
    {
        std::unique_lock hold(holdMutex_);
        if (heldAnswerPath_ == request.path) {
            ++heldArrivals_;
            released_.wait(hold, [&] { return heldAnswerPath_ != request.path; });
        }
    }

    ScriptedReply out;
    // Changes apply in a fixed order. A scripted "body" comes before "statusFalse", which flips
    // the flag but keeps the data, and that comes before the standard failure body. A rule with
    // just "status" 503 gives a false envelope with code "503".
    if (rule) {
        out.delay = std::chrono::milliseconds(rule->value("delayMs", 0));
        if (rule->contains("status")) reply.status = (*rule)["status"].get<int>();
        if (rule->contains("body")) {
            reply.body = (*rule)["body"];
            reply.rawBody = !reply.body.is_object();
        } else if (rule->value("statusFalse", false) && reply.body.is_object() &&
                   reply.body.contains("status")) {
            reply.body["status"] = false;
        } else if (rule->contains("status") && reply.status != 200) {
            reply.body = envelope(false, codeMessage(std::to_string(reply.status), "scripted failure"));
        }
        // A failure drops the headers route() set, tokens included. The rule's own headers are
        // added afterwards, so a scripted failure can still carry them.
        if (reply.status < 200 || reply.status > 299) reply.headers.clear();
        if (rule->contains("headers"))
            for (const auto& [n, v] : (*rule)["headers"].items()) {
                // Removes the field in any spelling first, so the rule's value replaces the
                // service's instead of being sent next to it.
                std::erase_if(reply.headers,
                              [&](const auto& h) { return strcasecmp(h.first.c_str(), n.c_str()) == 0; });
                reply.headers.emplace_back(n, v.get<std::string>());
            }
    }
    out.status = reply.status;
    out.headers = reply.headers;
    out.headers.emplace_back("Content-Type", "application/json");
    // A null body is sent as nothing, unless rawBody marks it as meant, as for a rule whose "body"
    // is null; then the text "null" goes out. A rule's "text" replaces either, while status and
    // headers stay.
    out.body = reply.body.is_null() && !reply.rawBody ? "" : reply.body.dump();
    // Bytes that are not the service's JSON at all (a proxy's page, an empty answer).
    if (rule && rule->contains("text")) out.body = (*rule)["text"].get<std::string>();
    return out;
}

ScriptedReply LocalService::control(const RecordedRequest& request) {
    // An empty body is read as {}. A known command with an unfit body, such as a rule that is not
    // an object, falls through to the 404 at the end.
    const json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    const std::string what = request.path.substr(std::string("/_control/").size());
    if (what == "rule" && body.is_object()) {
        addRule(body);
    } else if (what == "clear-rules") {
        clearRules();
    } else if (what == "expire-tokens") {
        expireAccessTokens();
    } else if (what == "refresh-token" && body.contains("member")) {
        return ScriptedReply::json(
            json{{"refreshToken", issueRefreshToken(body["member"].get<std::string>())}}.dump());
    } else if (what == "state") {
        return ScriptedReply::json(state().dump());
    } else {
        return ScriptedReply::json(R"({"error": "unknown control request"})", 404);
    }
    return ScriptedReply::json(R"({"ok": true})");
}

std::optional<std::string> LocalService::authenticate(const RecordedRequest& request, Reply& reply) {
    const auto now = std::chrono::steady_clock::now();
    std::string memberID;
    const auto access = headerAnyCase(request, "Authorization");
    // The header must equal the token exactly, with no scheme word in front. An unknown or expired
    // token is no failure yet: the refresh token is tried next.
    if (auto it = access ? accessTokens_.find(*access) : accessTokens_.end();
        it != accessTokens_.end() && it->second.expires > now) {
        memberID = it->second.memberID;
    } else if (auto refresh = headerAnyCase(request, "ZELT-RT"); refresh && refreshTokens_.count(*refresh)) {
        // The refresh exchange: the failed request repeated with the refresh token. It is served
        // and answered with a new access token.
        memberID = refreshTokens_[*refresh];
        const std::string token = newToken("AT-");
        accessTokens_[token] = Session{memberID, now + options_.accessTokenLifetime};
        // The refresh token is sent back unchanged and stays valid, so it can be exchanged again.
        reply.headers = {{"Authorization", token}, {"ZELT-RT", *refresh}};
        return memberID;
    } else {
        return std::nullopt;
    }
    // Authenticated replies carry the tokens in use.
    reply.headers = {{"Authorization", *access}};
    if (auto sent = headerAnyCase(request, "ZELT-RT"); sent && refreshTokens_.count(*sent))
        reply.headers.emplace_back("ZELT-RT", *sent);
    return memberID;
}

// Called with the mutex held. Login and the public operations are answered first; what remains
// needs a token and goes on to authenticated().
LocalService::Reply LocalService::route(const RecordedRequest& request, const std::vector<std::string>& seg,
                                        const json& body) {
    const std::string& method = request.method;
    Reply reply;
    auto notFound = [&] {
        Reply r;
        r.status = 404;
        r.body = envelope(false, codeMessage("404", "not served by the local service"));
        return r;
    };

    if (seg.size() == 2 && seg[0] == "api" && seg[1] == "login" && method == "POST") {
        // Missing fields read as empty text, and an unknown ID gets the same 401 as a wrong
        // password.
        const json* m = member(body.value("mberId", ""));
        if (!m || m->value("password", "") != body.value("mberPw", "")) {
            reply.status = 401;
            reply.body = envelope(false, codeMessage("401", "wrong ID or password"));
            return reply;
        }
        const std::string id = m->value("id", "");
        const std::string access = newToken("AT-");
        const std::string refresh = newToken("RT-");
        accessTokens_[access] = Session{id, std::chrono::steady_clock::now() + options_.accessTokenLifetime};
        refreshTokens_[refresh] = id;
        // The tokens travel in the headers; the body says only that the login worked.
        reply.headers = {
            {"Authorization", access}, {"ZELT-RT", refresh}, {"member-type", m->value("type", "sub")}};
        reply.body = json{{"status", true}};
        return reply;
    }
    if (seg.size() < 3 || seg[0] != "api" || (seg[1] != "v1" && seg[1] != "v2")) return notFound();
    // The version is dropped, so v1 and v2 are served alike: "/api/v2/app/service/S1" leaves
    // "app", "service", "S1".
    const std::vector<std::string> rest(seg.begin() + 2, seg.end());
    // Matches the whole remaining path: the number of segments must agree, and "*" stands for any
    // single one.
    auto is = [&](std::initializer_list<const char*> parts) {
        if (rest.size() != parts.size()) return false;
        std::size_t i = 0;
        for (const char* p : parts) {
            if (std::string(p) != "*" && rest[i] != p) return false;
            ++i;
        }
        return true;
    };

    // Operations without a signed-in member.
    if (method == "GET" && is({"config", "version", "*"})) {
        const json versions = state_.value("appVersion", json::object());
        if (!versions.contains(rest[2])) return notFound();
        json data = versions[rest[2]];
        data["platform"] = rest[2];
        reply.body = envelope(true, data);
        return reply;
    }
    if (method == "GET" && is({"config", "info"})) {
        reply.body = envelope(true, state_.value("appInfo", json{{"tos", ""}, {"pp", ""}}));
        return reply;
    }
    if (method == "GET" && is({"app", "noti"})) {
        std::vector<json> rows;
        for (const auto& n : state_["notices"])
            rows.push_back(noticeRow(n));
        // Highest number first, and sorted before paging so that the order runs on across pages.
        std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) { return a["no"] > b["no"]; });
        reply.body = page(rows, queryNumber(request, "page", 1), queryNumber(request, "size", 20));
        return reply;
    }
    if (method == "GET" && is({"app", "noti", "*"})) {
        // Sorts a copy in ascending order, so the neighbours in the array are the previous and
        // next notices and state_ keeps its own order. With notices 3, 5 and 9, asking for 5 gives
        // 3 as previous and 9 as next; asking for 3 leaves the previous one null.
        std::vector<json> notices(state_["notices"].begin(), state_["notices"].end());
        std::sort(notices.begin(), notices.end(),
                  [](const json& a, const json& b) { return a["no"] < b["no"]; });
        for (std::size_t i = 0; i < notices.size(); ++i) {
            // Compared as text, so a segment that is no number simply matches nothing.
            if (std::to_string(notices[i].value("no", std::int64_t{0})) != rest[2]) continue;
            const json& n = notices[i];
            json data{{"title", n.value("title", "")},
                      {"regAdmId", n.value("regAdmId", "")},
                      {"regDate", n.value("regDate", "")},
                      {"content", n.value("content", "")},
                      {"views", n.value("views", 0)},
                      {"fileInfos", n.value("fileInfos", json::array())},
                      {"preNotiData", nullptr},
                      {"nextNotiData", nullptr}};
            if (i > 0) data["preNotiData"] = noticeSimple(notices[i - 1]);
            if (i + 1 < notices.size()) data["nextNotiData"] = noticeSimple(notices[i + 1]);
            reply.body = envelope(true, data);
            return reply;
        }
        return notFound();
    }
    if (method == "POST" && is({"app", "error"})) {
        // If the state has no such list, the first push turns the null entry into an array. The
        // reports can be read back through state().
        state_["errorReports"].push_back(body);
        reply.body = envelope(true, codeMessage("200", "reported"));
        return reply;
    }
    if (method == "GET" && (is({"user", "*", "exists"}) || is({"user", "email", "*", "exists"}))) {
        // The length tells the two forms apart: four segments look up an email, three an ID.
        const bool byEmail = rest.size() == 4;
        const std::string key = byEmail ? rest[2] : rest[1];
        bool exists = false;
        for (const auto& m : state_["members"])
            if ((byEmail ? m.value("email", "") : m.value("id", "")) == key) exists = true;
        reply.body = json{{"status", exists}};
        return reply;
    }

    // Checked before the token, so an unknown path gets a 404 even without sign-in, not a 401 that
    // would send the client into a token refresh.
    const bool needsMember = is({"member"}) || is({"member", "check-password"}) ||
                             (rest.size() >= 2 && rest[0] == "app" &&
                              (rest[1] == "service" || rest[1] == "connect" || rest[1] == "terminate" ||
                               rest[1] == "terminated" || rest[1] == "restart")) ||
                             is({"assign", "reset"});
    if (!needsMember) return notFound();
    const auto memberID = authenticate(request, reply);
    if (!memberID) {
        reply.status = 401;
        reply.headers.clear();
        reply.body = envelope(false, codeMessage("401", "token expired or unknown"));
        return reply;
    }
    Reply served = authenticated(request, rest, body, *memberID);
    // The token headers go out with a success only. After a refresh exchange that ends in, say, a
    // 404 for a line, the client does not receive the new access token.
    if (served.status >= 200 && served.status <= 299) served.headers = reply.headers;
    return served;
}

LocalService::Reply LocalService::authenticated(const RecordedRequest& request,
                                                const std::vector<std::string>& rest, const json& body,
                                                const std::string& memberID) {
    const std::string& method = request.method;
    Reply reply;
    const json* m = member(memberID);
    // A token can outlast its member or name one that never existed, as the state's refresh tokens
    // are not checked against the members.
    if (!m) {
        reply.status = 401;
        reply.body = envelope(false, codeMessage("401", "no such member"));
        return reply;
    }
    // Searches the member's own lines only, so another member's line is answered just like one
    // that does not exist.
    auto ownLine = [&](const std::string& subID) -> json* {
        for (json* l : linesOf(*m))
            if (l->value("subId", "") == subID) return l;
        return nullptr;
    };
    // A refusal shows in the envelope alone, as a false status with code "400"; the HTTP status is
    // left as it is.
    auto done = [&](bool ok, const std::string& message) {
        reply.body = envelope(ok, codeMessage(ok ? "200" : "400", message));
        return reply;
    };
    // Despite its name this returns no number: it matches the path just as is() does in route().
    const auto count = [&](std::initializer_list<const char*> parts) {
        if (rest.size() != parts.size()) return false;
        std::size_t i = 0;
        for (const char* p : parts) {
            if (std::string(p) != "*" && rest[i] != p) return false;
            ++i;
        }
        return true;
    };

    if (count({"member"}) && method == "GET") {
        long long used = 0, expired = 0;
        // A line without "serviceEndedYn" counts as in use. Three lines, one of them marked "Y",
        // give useSvCnt 2 and expSvCnt 1.
        for (json* l : linesOf(*m))
            (l->value("serviceEndedYn", "N") == "Y" ? expired : used)++;
        reply.body = envelope(true, json{{"mberId", m->value("id", "")},
                                         {"mberNm", m->value("name", "")},
                                         {"email", m->value("email", "")},
                                         {"phone", m->value("phone", "")},
                                         {"smsRcvYn", "N"},
                                         {"mailRcvYn", "N"},
                                         {"point", m->value("point", 0)},
                                         {"ipTicket", 0},
                                         {"useSvCnt", used},
                                         {"expSvCnt", expired}});
        return reply;
    }
    if (count({"member"}) && method == "DELETE")
        return done(body.value("mberPw", "") == m->value("password", ""), "membership withdrawn");
    if (count({"member", "check-password"}) && method == "POST") {
        // The answer is a bare true or false, without the envelope.
        reply.body = body.value("password", "") == m->value("password", "");
        reply.rawBody = true;
        return reply;
    }
    if (count({"app", "service"}) && method == "GET") {
        // An empty filter lets every line through, and a line with no "connectType" counts as
        // "disconnected". Filtering comes before paging, so the totals cover the matching lines
        // only.
        const std::string connectType = query(request, "connectType");
        std::vector<json> rows;
        for (json* l : linesOf(*m))
            if (connectType.empty() || l->value("connectType", "disconnected") == connectType)
                rows.push_back(serviceRow(*l));
        reply.body = page(rows, queryNumber(request, "page", 1), queryNumber(request, "size", 20));
        return reply;
    }
    if (count({"app", "service", "*"}) && method == "GET") {
        json* l = ownLine(rest[2]);
        if (!l) {
            reply.status = 404;
            reply.body = envelope(false, codeMessage("404", "no such line"));
            return reply;
        }
        reply.body = envelope(true, serviceRow(*l));
        return reply;
    }
    if (method == "POST" && count({"app", "connect"})) {
        json* l = ownLine(body.value("subId", ""));
        // The requested type is itself the key under which "connect" keeps the certificate. If the
        // line is missing or has no entry for that type, the envelope says false and the fields it
        // lacks are empty.
        const json connect = l ? l->value("connect", json::object()) : json::object();
        const std::string kind = body.value("type", "");
        json data{{"pip", l ? l->value("pubIp", "") : ""},
                  {"sip", connect.value("sip", "")},
                  {"aid", connect.value("aid", "")},
                  {"apw", connect.value("apw", "")},
                  {"cert", connect.value(kind, "")}};
        const bool ok = l && connect.contains(kind);
        // Written into state_, so later listings show the line as connected until a terminate
        // request sets it back.
        if (ok) (*l)["connectType"] = "connected";
        reply.body = envelope(ok, data);
        return reply;
    }
    // Both paths disconnect the line and differ in the reply: "terminated" gets a bare status,
    // "terminate" an envelope with a message. Ending a line that is already disconnected succeeds
    // too.
    if (method == "POST" && (count({"app", "terminate"}) || count({"app", "terminated"}))) {
        json* l = ownLine(body.value("subId", ""));
        if (l) (*l)["connectType"] = "disconnected";
        if (rest[1] == "terminated") {
            reply.body = json{{"status", l != nullptr}};
            return reply;
        }
        return done(l != nullptr, l ? "terminated" : "no such line");
    }
    if (method == "GET" && count({"app", "restart", "status"}))
        return done(ownLine(query(request, "subId")) != nullptr, "restart allowed");
    if (method == "POST" && (count({"app", "terminate", "status"}) || count({"assign", "reset"})))
        return done(ownLine(body.value("subId", "")) != nullptr, "done");

    // Reached by paths that need a member but come with a method or length no branch above takes,
    // such as PUT on "member".
    reply.status = 404;
    reply.body = envelope(false, codeMessage("404", "not served by the local service"));
    return reply;
}

} // namespace vorka::test
