/*
 * Sends built requests, turns bad statuses into APIClientError and runs the token refresh that
 * concurrent requests share. In sharedRefresh the first caller registers a future under
 * refreshTaskLock_ and does the network work, while later callers wait on that future. The tokens
 * are handed to the storage before the future is fulfilled. The lock is not held during the load,
 * so others can join meanwhile.
 */
#include "api/transport/APIClient.h"

#include "api/transport/DebugDump.h"

namespace vorka::api {

APIClient::APIClient(std::shared_ptr<URLSession> session, std::shared_ptr<TokenStorage> storage,
                     bool isDebugMode, log::Logger& logger)
    : core_(std::make_shared<Core>(Core{std::move(session), std::move(storage), isDebugMode, &logger})) {}

HTTPResponse APIClient::Core::load(const HTTPRequest& request, std::stop_token token) const {
    HTTPResponse response = session->load(request, token);
    if (response.status <= 0) throw APIClientError::invalidResponse();
    // Must come before the range test: 401 lies outside 200 to 299 too and would otherwise become
    // httpErrorResponse, on which request starts no refresh.
    if (response.status == 401) throw APIClientError::unauthorized();
    if (response.status < 200 || response.status > 299)
        throw APIClientError::httpErrorResponse(response.status);
    if (isDebugMode) {
        logger->print("🔵 Response");
        logger->print(dump::headers(response.headers));
        if (auto body = dump::replyBody(response.body)) logger->print(*body);
    }
    return response;
}

void APIClient::Core::dumpRequest(std::string_view title, const HTTPRequest& request, bool withMethod) const {
    logger->print(std::string(title));
    logger->print(request.url);
    if (withMethod) logger->print(request.method);
    logger->print(dump::headers(request.headers));
    logger->print(dump::requestBody(request.body));
}

APIClient::RefreshResult APIClient::Core::refreshTokens(HTTPRequest request) const {
    const auto refreshToken = storage->loadRefreshToken();
    if (!refreshToken) throw APIClientError::unauthorized();
    request.setHeader("ZELT-RT", *refreshToken);
    // The refresh dump has no method line.
    if (isDebugMode) dumpRequest("🔴 refresh Request", request, false);

    // The refresh is not cancelled with the request that started it: others may be waiting on it.
    HTTPResponse response = load(request, {});
    // The decoded value is dropped; the step only checks that the body decodes, so a reply that
    // fails here leaves the stored tokens untouched.
    try {
        (void)decodeJson<AnyDecodable>(response.body);
    } catch (const std::exception&) {
        throw APIClientError::decoding(std::current_exception());
    }

    auto header = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        for (const char* name : names)
            if (auto it = response.headers.find(name); it != response.headers.end()) return it->second;
        return std::nullopt;
    };
    RefreshResult result{header({"Authorization", "authorization"}), header({"ZELT-RT", "zelt-rt"})};
    // A field missing from the reply leaves the stored token as it was.
    if (result.authorization) storage->saveAccessToken(result.authorization);
    if (result.refreshToken) storage->saveRefreshToken(result.refreshToken);
    return result;
}

APIClient::RefreshResult APIClient::sharedRefresh(const Endpoint& endpoint) {
    std::shared_future<RefreshResult> task;
    std::optional<std::promise<RefreshResult>> owned;
    std::optional<HTTPRequest> request;
    {
        std::lock_guard lock(refreshTaskLock_);
        if (refreshTask_) {
            task = *refreshTask_;
        } else {
            // Built before refreshTask_ is set: if makeURLRequest throws, no task stays registered
            // that nobody would fulfil.
            request = endpoint.makeURLRequest();
            owned.emplace();
            task = owned->get_future().share();
            refreshTask_ = task;
        }
    }
    if (owned) {
        // The caller that started the refresh runs it; the others wait for its outcome. It is not
        // cancelled with that caller's request, and every load has its own deadline, so it ends.
        try {
            owned->set_value(core_->refreshTokens(std::move(*request)));
        } catch (...) {
            // Hands the failure to every waiter through the future. Letting it escape would skip
            // the reset below and leave the failed task in place for later requests.
            owned->set_exception(std::current_exception());
        }
        // A caller that arrives between the outcome and this reset joins the finished task and
        // gets its result at once.
        std::lock_guard lock(refreshTaskLock_);
        refreshTask_.reset();
    }
    return task.get();
}

bool APIClient::refreshInFlight() {
    std::lock_guard lock(refreshTaskLock_);
    return refreshTask_.has_value();
}

} // namespace vorka::api
