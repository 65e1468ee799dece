#pragma once

#include "api/transport/Endpoint.h"

#include <stdexcept>
#include <stop_token>
#include <string>

namespace vorka::api {

struct HTTPResponse {
    int status = 0;
    HeaderMap headers; // names exactly as received
    std::string body;
};

// A failure of the transport itself; never an APIClientError.
class TransportError : public std::runtime_error {
public:
    enum class Code { timedOut, cancelled, cannotConnect, secureConnectionFailed, responseTooLarge, other };

    TransportError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// What loads a request: the platform's URL loading object.
class URLSession {
public:
    virtual ~URLSession() = default;
    // Blocks until the reply is complete; throws TransportError. A stop request cancels the
    // transfer at once (TransportError::Code::cancelled).
    virtual HTTPResponse load(const HTTPRequest& request, std::stop_token token) = 0;
};

} // namespace vorka::api
