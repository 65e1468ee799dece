#pragma once

#include "api/transport/APIClientError.h"
#include "api/transport/BodyModel.h"
#include "api/transport/Endpoint.h"
#include "api/transport/TokenStorage.h"
#include "api/transport/URLSession.h"
#include "platform/log/Log.h"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace vorka::api {

template <class T> struct Reply {
    T value;
    HeaderMap headers;
};

// The HTTP client of the REST API: builds the request from an endpoint description, sends it,
// judges the status, decodes the reply strictly, and on 401 joins the one shared token refresh
// and repeats the request once.
class APIClient {
public:
    APIClient(std::shared_ptr<URLSession> session, std::shared_ptr<TokenStorage> storage, bool isDebugMode,
              log::Logger& logger = log::Logger::shared());

    bool isDebugMode() const { return core_->isDebugMode; }

    // Blocks; throws APIClientError, TransportError (network, time-out, cancellation).
    template <class T> Reply<T> request(const Endpoint& endpoint, std::stop_token token = {}) {
        HTTPRequest built = endpoint.makeURLRequest();
        if (core_->isDebugMode) core_->dumpRequest("🔴 Request", built);
        try {
            return send<T>(built, token);
        } catch (const APIClientError& e) {
            if (!e.is(APIClientError::Case::unauthorized)) throw;
        }
        return retryAfterRefresh<T>(endpoint, token);
    }

    // Sends one built request and decodes its reply; no refresh.
    template <class T> Reply<T> send(const HTTPRequest& request, std::stop_token token = {}) {
        HTTPResponse response = core_->load(request, token);
        if constexpr (std::is_same_v<T, EmptyModel>) {
            return {EmptyModel{}, std::move(response.headers)};
        } else {
            return {decodeReply<T>(response.body), std::move(response.headers)};
        }
    }

    // For tests: whether a refresh is running.
    bool refreshInFlight();

private:
    struct RefreshResult {
        std::optional<std::string> authorization;
        std::optional<std::string> refreshToken;
    };

    // What sending and refreshing need; fixed at creation.
    struct Core {
        std::shared_ptr<URLSession> session;
        std::shared_ptr<TokenStorage> storage;
        bool isDebugMode;
        log::Logger* logger;

        HTTPResponse load(const HTTPRequest& request, std::stop_token token) const;
        void dumpRequest(std::string_view title, const HTTPRequest& request, bool withMethod = true) const;
        RefreshResult refreshTokens(HTTPRequest request) const;
    };

    template <class T> static T decodeReply(const std::string& body) {
        try {
            return decodeJson<T>(body);
        } catch (const APIClientError& e) {
            if (!e.is(APIClientError::Case::decodingFailed)) throw;
            // The server answers some failures with its error envelope and a 2xx status.
            std::optional<CodeMessageModel> serverError;
            try {
                serverError = decodeJson<BodyModel<CodeMessageModel>>(body).data;
            } catch (...) {
            }
            if (serverError) throw APIClientError::serverError(std::move(*serverError));
            throw;
        } catch (const std::exception&) {
            throw APIClientError::decoding(std::current_exception());
        }
    }

    template <class T> Reply<T> retryAfterRefresh(const Endpoint& endpoint, std::stop_token token) {
        const RefreshResult result = sharedRefresh(endpoint);
        HTTPRequest repeat = endpoint.makeURLRequest();
        if (result.authorization) repeat.setHeader("Authorization", *result.authorization);
        if (result.refreshToken) repeat.setHeader("ZELT-RT", *result.refreshToken);
        return send<T>(repeat, token);
    }

    RefreshResult sharedRefresh(const Endpoint& endpoint);

    std::shared_ptr<const Core> core_;
    std::mutex refreshTaskLock_;
    std::optional<std::shared_future<RefreshResult>> refreshTask_;
};

} // namespace vorka::api
