/*
 * Carries one failure as a throwable value: a Case that says what went wrong, plus the payload
 * that some cases add. The constructor is private, so callers build an error through the static
 * factory of its case and throw the result. Whoever catches it should branch on kind() or is()
 * first and read a payload only afterwards.
 */
#pragma once

#include "api/transport/CodeMessageModel.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vorka::api {

// Every failure the API layer detects itself. Failures of the transport (no connection, time-out,
// TLS, cancellation) are TransportError and never one of these.
class APIClientError : public std::exception {
public:
    // Scoped, because the enumerators share their names with the static factories below; as a
    // plain enum both would be members of the class and clash.
    enum class Case {
        invalidData,
        httpErrorResponse,
        decoding,
        decodingFailed,
        serverError,
        wrongBodyData,
        invalidURL,
        invalidPath,
        invalidResponse,
        unauthorized,
        clientNotInitialized,
    };

    static APIClientError invalidData(std::exception_ptr error);
    static APIClientError httpErrorResponse(int status);
    static APIClientError decoding(std::exception_ptr error);
    static APIClientError decodingFailed(std::string field, std::string reason);
    static APIClientError serverError(CodeMessageModel error);
    static APIClientError wrongBodyData() { return APIClientError(Case::wrongBodyData); }
    static APIClientError invalidURL() { return APIClientError(Case::invalidURL); }
    static APIClientError invalidPath() { return APIClientError(Case::invalidPath); }
    static APIClientError invalidResponse() { return APIClientError(Case::invalidResponse); }
    static APIClientError unauthorized() { return APIClientError(Case::unauthorized); }
    static APIClientError clientNotInitialized() { return APIClientError(Case::clientNotInitialized); }

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }

    // Payloads; each is meaningful only for its case.
    int status() const { return status_; }
    const std::string& field() const { return field_; }
    const std::string& reason() const { return reason_; }
    const CodeMessageModel& serverErrorBody() const { return serverError_; }
    std::exception_ptr underlying() const { return error_; }

    // The pointer leads into description_, so it lasts only as long as this error object; copy the
    // text to keep it after the catch block.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit APIClientError(Case c);

    Case case_;
    int status_ = 0;
    std::string field_;
    std::string reason_;
    CodeMessageModel serverError_;
    std::exception_ptr error_;
    std::string description_;
};

std::string_view caseName(APIClientError::Case c);

} // namespace vorka::api
