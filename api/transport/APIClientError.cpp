/*
 * Builds the errors of the HTTP client and their texts. The factories start from a constructor
 * that sets the case and takes its name as the description; they then append the details to that
 * text and also keep them in fields.
 */
#include "api/transport/APIClientError.h"

namespace vorka::api {

namespace {
// Rethrows to reach the text, since an exception_ptr cannot be inspected directly. The null test
// has to come first, because rethrow_exception requires a non-null pointer.
std::string describe(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
} // namespace

std::string_view caseName(APIClientError::Case c) {
    using C = APIClientError::Case;
    switch (c) {
    case C::invalidData:
        return "invalidData";
    case C::httpErrorResponse:
        return "httpErrorResponse";
    case C::decoding:
        return "decoding";
    case C::decodingFailed:
        return "decodingFailed";
    case C::serverError:
        return "serverError";
    case C::wrongBodyData:
        return "wrongBodyData";
    case C::invalidURL:
        return "invalidURL";
    case C::invalidPath:
        return "invalidPath";
    case C::invalidResponse:
        return "invalidResponse";
    case C::unauthorized:
        return "unauthorized";
    case C::clientNotInitialized:
        return "clientNotInitialized";
    }
    // Reached only for a value that matches none of the cases above, such as one made by a cast.
    return "unknown";
}

APIClientError::APIClientError(Case c) : case_(c), description_(caseName(c)) {}

APIClientError APIClientError::invalidData(std::exception_ptr error) {
    APIClientError e(Case::invalidData);
    e.error_ = error;
    // A null error leaves the text as "invalidData: " with nothing after it.
    e.description_ += ": " + describe(error);
    return e;
}

APIClientError APIClientError::httpErrorResponse(int status) {
    APIClientError e(Case::httpErrorResponse);
    e.status_ = status;
    // Status 503 gives "httpErrorResponse(503)".
    e.description_ += "(" + std::to_string(status) + ")";
    return e;
}

APIClientError APIClientError::decoding(std::exception_ptr error) {
    APIClientError e(Case::decoding);
    e.error_ = error;
    e.description_ += ": " + describe(error);
    return e;
}

APIClientError APIClientError::decodingFailed(std::string field, std::string reason) {
    APIClientError e(Case::decodingFailed);
    // The text is built before field and reason are moved; in the reverse order it would read
    // moved-from strings.
    e.description_ += "(" + field + ", " + reason + ")";
    e.field_ = std::move(field);
    e.reason_ = std::move(reason);
    return e;
}

APIClientError APIClientError::serverError(CodeMessageModel error) {
    APIClientError e(Case::serverError);
    // Reads error.code ahead of the move for the same reason.
    e.description_ += "(" + error.code + ")";
    e.serverError_ = std::move(error);
    return e;
}

} // namespace vorka::api
