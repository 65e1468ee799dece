/*
 * Runs the app's API calls over one shared configuration that configure replaces as a whole. A
 * call takes a snapshot of it in prepare, builds its endpoint from the base URL and the tokens it
 * needs, and sends it. configure must come first, since prepare throws while there is no client.
 * Fresh tokens from login's reply headers go to the storage, where later calls load them. Error
 * reports swallow their failures, while the other calls pass exceptions on, apart from the
 * undecodable reply that notifyTerminated turns into an answer.
 */
#include "api/operations/APIManager.h"

#include "api/operations/AppEndpoints.h"
#include "api/operations/LifecycleEndpoints.h"
#include "api/operations/ListEndpoints.h"

#include <curl/curl.h>

namespace vorka::api {

namespace {
// The terminated report's answer: only the service's own, an object with a Boolean "status", says
// whether it took the report; a proxy's or a portal's page says nothing about the line.
struct TerminatedReply {
    // This default is what decode returns for a body it does not recognise.
    TerminatedAnswer answer = TerminatedAnswer::notTheService;
};
} // namespace

// Never fails on the shape of the JSON: {"status": true} gives taken, {"status": false} gives
// noSuchLine, and an array, a missing "status" or the text "true" gives notTheService.
template <> struct Decodable<TerminatedReply> {
    static TerminatedReply decode(const Value& value) {
        const Json& body = value.json();
        if (!body.is_object()) return {};
        const auto status = body.find("status");
        if (status == body.end() || !status->is_boolean()) return {};
        return {status->get<bool>() ? TerminatedAnswer::taken : TerminatedAnswer::noSuchLine};
    }
};

namespace {

// Lets a unique_ptr free the curl handle on each return path of the check below.
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A base URL parses when it has a scheme and a host; anything else fails before a request.
bool parsesAsURL(const std::string& text) {
    if (text.empty()) return false;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // With no flags set, curl neither guesses nor adds a scheme, so a bare host name is refused
    // here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* host = nullptr;
    // curl allocates the host text and leaves it to the caller, so it has to be freed with
    // curl_free after the check.
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
    const bool ok = host && *host;
    curl_free(host);
    return ok;
}

// Returns a copy, so the value may outlive the reply it came from.
std::optional<std::string> headerValue(const HeaderMap& headers, const char* name) {
    if (auto it = headers.find(name); it != headers.end()) return it->second;
    return std::nullopt;
}

} // namespace

// Starts with an empty configuration, not a null pointer, so the readers can dereference it before
// configure has run. The logger is kept by address and must outlive the manager.
APIManager::APIManager(log::Logger& logger)
    : logger_(&logger), config_(std::make_shared<const Configuration>()) {}

// Builds the new configuration completely before publishing it, so another thread sees either the
// old one or the new one and never a mixture.
void APIManager::configure(std::string baseURL, std::optional<std::string> accessToken,
                           std::optional<std::string> refreshToken, std::shared_ptr<URLSession> session,
                           OSPlatform platform, bool isDebugMode, std::shared_ptr<TokenStorage> storage) {
    // The storage learns the tokens first; the provider's file store rewrites its file here.
    if (storage) {
        storage->saveAccessToken(accessToken);
        storage->saveRefreshToken(refreshToken);
    }
    auto next = std::make_shared<Configuration>();
    next->baseURL = std::move(baseURL);
    // Copied before the client takes the same pointer by move below; in the reverse order the
    // configuration would be left without a storage.
    next->storage = storage;
    next->xPlatform = platform;
    next->client = std::make_shared<APIClient>(std::move(session), std::move(storage), isDebugMode, *logger_);
    // The lock covers only the exchange of the pointer. Calls already under way hold their own
    // reference and finish with the old client, base URL and storage.
    std::lock_guard lock(mutex_);
    config_ = std::move(next);
}

// The copied pointer keeps the configuration alive after the lock is released, so callers use it
// without holding the mutex.
std::shared_ptr<const APIManager::Configuration> APIManager::configuration() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::optional<std::string> APIManager::accessToken() const {
    const auto config = configuration();
    // Before a storage is configured there is simply no token; this is not an error.
    return config->storage ? config->storage->loadAccessToken() : std::nullopt;
}

void APIManager::setAccessToken(const std::optional<std::string>& token) {
    // Without a storage the token is dropped silently. The local pointer keeps the storage alive
    // during the save even if configure runs meanwhile.
    if (const auto config = configuration(); config->storage) config->storage->saveAccessToken(token);
}

std::optional<std::string> APIManager::refreshToken() const {
    const auto config = configuration();
    return config->storage ? config->storage->loadRefreshToken() : std::nullopt;
}

void APIManager::setRefreshToken(const std::optional<std::string>& token) {
    if (const auto config = configuration(); config->storage) config->storage->saveRefreshToken(token);
}

// Does the checks and reads that come before a request: first the client, then the base URL, then
// the tokens asked for. Either failed check throws before anything is sent. Without a storage the
// tokens stay empty and the call still goes on.
APIManager::Prepared APIManager::prepare(Tokens tokens) const {
    Prepared p{configuration(), {}, std::nullopt, std::nullopt};
    if (!p.config->client) throw APIClientError::clientNotInitialized();
    if (!parsesAsURL(p.config->baseURL)) throw APIClientError::invalidURL();
    p.baseURL = p.config->baseURL;
    if (tokens != Tokens::none && p.config->storage) {
        p.accessToken = p.config->storage->loadAccessToken();
        // Tokens::access stops at the access token; only Tokens::both loads the refresh token as
        // well.
        if (tokens == Tokens::both) p.refreshToken = p.config->storage->loadRefreshToken();
    }
    return p;
}

// Saves only what the reply carries: a missing header leaves the stored token as it was, so an
// answer without tokens does not log the member out.
void APIManager::keepTokens(const HeaderMap& headers) const {
    const auto storage = configuration()->storage;
    if (!storage) return;
    // Exact spellings: "Authorization" has no second form here; "zelt-rt" only stands in for a
    // missing "ZELT-RT".
    if (auto access = headerValue(headers, "Authorization")) storage->saveAccessToken(access);
    auto refresh = headerValue(headers, "ZELT-RT");
    if (!refresh) refresh = headerValue(headers, "zelt-rt");
    if (refresh) storage->saveRefreshToken(refresh);
}

void APIManager::debugLine(const std::string& line) const {
    if (isDebugMode_) logger_->print(line);
}

// ---- operations of the app ----

AppInfoModel APIManager::fetchAppInfo(APIVersion version, std::stop_token stop) {
    // Tokens::none leaves the storage unread, so this call works before any login.
    const auto p = prepare(Tokens::none);
    return send<BodyModel<AppInfoModel>>(p, AppInfoEndpoint(p.baseURL, version), stop).value.data;
}

AppVersionModel APIManager::fetchAppVersion(APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    return send<BodyModel<AppVersionModel>>(p, AppVersionEndpoint(p.baseURL, p.config->xPlatform, version),
                                            stop)
        .value.data;
}

// The useful part of the answer is in the headers: the tokens go to the storage, and the member
// type is returned, or an empty text if neither spelling of its header is there. If the send
// throws, the stored tokens stay untouched.
std::string APIManager::login(const std::string& memberID, const std::string& password,
                              std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    const LoginDataModel credentials{memberID, password, p.config->xPlatform};
    const auto reply = send<EmptyModel>(p, LoginEndpoint(p.baseURL, credentials), stop);
    keepTokens(reply.headers);
    if (auto type = headerValue(reply.headers, "member-type")) return *type;
    return headerValue(reply.headers, "Member-Type").value_or("");
}

AccountModel APIManager::fetchAccountInfo(APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // The endpoint has a place for both tokens; the refresh token is passed as empty because only
    // the access token was loaded.
    return keep(send<BodyModel<AccountModel>>(
                    p, AccountInfoEndpoint(p.baseURL, p.accessToken, std::nullopt, version), stop))
        .data;
}

PageBodyModel<NoticeModel> APIManager::fetchNoticeList(const SearchModel& search, APIVersion version,
                                                       std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    // Returns the whole page body, where the detail call below unwraps its data.
    return send<PageBodyModel<NoticeModel>>(p, NoticeListEndpoint(p.baseURL, search, version), stop).value;
}

NoticeDetailModel APIManager::fetchNoticeDetail(std::int64_t no, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::none);
    return send<BodyModel<NoticeDetailModel>>(p, NoticeDetailEndpoint(p.baseURL, no, version), stop)
        .value.data;
}

PageBodyModel<ServiceModel> APIManager::fetchVPNList(const std::string& connectType, std::int64_t page,
                                                     std::int64_t size, APIVersion version,
                                                     std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    // The paging values are handed on unchecked, so their range is up to the caller.
    const ServiceDataModel paging{connectType, page, size};
    return keep(send<PageBodyModel<ServiceModel>>(
        p, VPNListEndpoint(p.baseURL, p.accessToken, std::nullopt, paging, version), stop));
}

ServiceModel APIManager::fetchVPNDetail(const std::string& subID, APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::access);
    return keep(send<BodyModel<ServiceModel>>(
                    p, VPNDetailEndpoint(p.baseURL, p.accessToken, std::nullopt, subID, version), stop))
        .data;
}

// ---- a line's life around a connection ----

BodyModel<CodeMessageModel> APIManager::terminateService(const std::string& subID,
                                                         const std::optional<std::string>& deviceID,
                                                         APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    // A missing device ID is sent as the empty text. The whole body is returned, so the caller can
    // read both the status and the message data.
    return keep(send<BodyModel<CodeMessageModel>>(
        p, TerminateEndpoint(p.baseURL, p.accessToken, p.refreshToken, subID, deviceID.value_or(""), version),
        stop));
}

bool APIManager::fetchTerminateStatus(const std::string& subID, std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    // Only the body's status flag is returned; its message is dropped.
    return keep(send<BodyModel<CodeMessageModel>>(
                    p, TerminateStatusEndpoint(p.baseURL, p.accessToken, p.refreshToken, subID), stop))
        .status;
}

BodyModel<ConnectModel> APIManager::connectService(const std::string& type, const std::string& subID,
                                                   const std::optional<std::string>& deviceID,
                                                   APIVersion version, std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    // The device ID stays optional in this request, unlike in terminateService, which replaces a
    // missing one with a text.
    const ConnectDataModel request{subID, type, p.config->xPlatform, deviceID};
    return keep(send<BodyModel<ConnectModel>>(
        p, ConnectEndpoint(p.baseURL, p.accessToken, p.refreshToken, request, version), stop));
}

void APIManager::resetAssign(const std::string& subID, std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    // The body is discarded, so a failure reaches the caller only as an exception.
    keep(send<BodyModel<CodeMessageModel>>(
        p, AssignResetEndpoint(p.baseURL, p.accessToken, p.refreshToken, subID), stop));
}

// Tells three outcomes apart. JSON of any shape is judged by TerminatedReply's decoder, and a body
// that cannot be decoded is caught below; both can end in notTheService.
TerminatedAnswer APIManager::notifyTerminated(const std::string& subID, APIVersion version,
                                              std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    try {
        return keep(
                   send<TerminatedReply>(
                       p, TerminatedEndpoint(p.baseURL, p.accessToken, p.refreshToken, subID, version), stop))
            .answer;
    } catch (const APIClientError& e) {
        // A body that is no JSON at all is not the service's answer, neither taken nor refused: the
        // line is reported again.
        if (e.is(APIClientError::Case::decoding)) return TerminatedAnswer::notTheService;
        // Other client errors are not an answer about the line, so they go on to the caller
        // unchanged.
        throw;
    }
}

bool APIManager::restartService(const std::string& subID, const std::string& deviceID, APIVersion version,
                                std::stop_token stop) {
    const auto p = prepare(Tokens::both);
    return keep(send<BodyModel<CodeMessageModel>>(
                    p, RestartEndpoint(p.baseURL, p.accessToken, p.refreshToken, subID, deviceID, version),
                    stop))
        .status;
}

// ---- error reports ----

ErrorDataModel APIManager::makeErrorData(const ErrorReportType& type) const {
    ErrorDataModel report;
    report.errorType = std::string(type.errorType());
    report.errorMessage = std::string(type.errorMessage());
    report.os = configuration()->xPlatform;
    // Only this kind fills in the line's details; for the others those fields keep their defaults.
    if (type.kind() == ErrorReportType::Case::connectRetryMax) {
        report.subID = type.subID;
        report.vpnProtocol = type.vpnType;
        report.publicIP = type.publicIP;
    }
    return report;
}

// The report is built in its own try block, because an exception leaving a noexcept function would
// end the program. sendReport needs no guard, being noexcept itself.
void APIManager::sendErrorReport(const ErrorReportType& type, APIVersion version,
                                 std::stop_token stop) noexcept {
    ErrorDataModel report;
    try {
        report = makeErrorData(type);
    } catch (...) {
        return;
    }
    sendReport(report, version, std::move(stop));
}

// Takes the public IP and the kind from the line, but the subID from its own parameter. It fills
// errorType, while the overload below fills errorCode and sets no public IP.
void APIManager::sendErrorReport(const std::string& errorType, const std::string& errorMessage,
                                 const ServiceModel& service, const std::string& vpnProtocol,
                                 const std::string& subID, APIVersion version,
                                 std::stop_token stop) noexcept {
    try {
        ErrorDataModel report;
        report.errorType = errorType;
        report.errorMessage = errorMessage;
        report.subID = subID;
        report.os = configuration()->xPlatform;
        report.vpnProtocol = vpnProtocol;
        // A line of no known kind still sends the key, as the empty text.
        report.serviceType =
            service.serviceType ? std::string(rawValue(*service.serviceType)) : std::string();
        report.publicIP = service.publicIP;
        sendReport(report, version, std::move(stop));
    } catch (...) {
    }
}

void APIManager::sendErrorReport(const std::string& errorCode, const std::string& errorMessage,
                                 const std::string& subID, const std::string& vpnProtocol,
                                 const std::string& serviceType, APIVersion version,
                                 std::stop_token stop) noexcept {
    // Copying the texts can throw too, so the building of the report stands inside the try block.
    try {
        ErrorDataModel report;
        report.errorCode = errorCode;
        report.errorMessage = errorMessage;
        report.subID = subID;
        report.os = configuration()->xPlatform;
        report.vpnProtocol = vpnProtocol;
        report.serviceType = serviceType;
        sendReport(report, version, std::move(stop));
    } catch (...) {
    }
}

// The common end of the three report calls. A manager that is not configured makes prepare throw,
// and that ends here as a debug line like any failed send.
void APIManager::sendReport(const ErrorDataModel& report, APIVersion version, std::stop_token stop) noexcept {
    try {
        const auto p = prepare(Tokens::none);
        // The reply is not read and its tokens are not kept: a report carries no token.
        send<EmptyModel>(p, ErrorReportEndpoint(p.baseURL, report, version), std::move(stop));
    } catch (const std::exception& e) {
        // Building or printing the line can throw in turn, and the catch-all below does not cover
        // a sibling handler, so this needs a try block of its own.
        try {
            debugLine(std::string("[APIManager] error report failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

} // namespace vorka::api
