/*
 * Shared helpers that turn decoding failures and encoded objects into values a test can compare.
 * apiErrorOf and readerErrorOf run a callable and hand back the exception, one for each error
 * type, so a test also states which kind of error must escape. expectFailures builds on the first
 * and runs a table of bad texts through closures from decodingAs. The failures are recorded
 * without stopping the test, which is why the helpers still return a value after one.
 */
#pragma once

#include "api/transport/APIClientError.h"
#include "api/transport/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vorka::api::test {

// Runs f and returns the APIClientError it throws; records a failure when it throws none.
template <class F> APIClientError apiErrorOf(F&& f) {
    try {
        f();
    } catch (const APIClientError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not an APIClientError: " << e.what();
        return APIClientError::wrongBodyData();
    }
    ADD_FAILURE() << "decoded without an error";
    return APIClientError::wrongBodyData();
}

// Returns a copy of the DecodingError that f throws. If there is none, the test is marked as
// failed and a dataCorrupted placeholder comes back. A caller that expects dataCorrupted would
// match the placeholder, so in that case the recorded failure is what reveals the problem.
template <class F> DecodingError readerErrorOf(F&& f) {
    try {
        f();
    } catch (const DecodingError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a DecodingError: " << e.what();
    }
    ADD_FAILURE() << "decoded without an error";
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, "", "none");
}

// One JSON text that must fail with decodingFailed(field, reason), or with invalidData when
// field is empty.
struct FailureCase {
    std::string json;
    // Hiding the model type behind std::function lets one table mix rows for different models.
    std::function<void(const std::string&)> decode;
    std::string field;
    std::string reason;
};

template <class T> std::function<void(const std::string&)> decodingAs() {
    // The decoded value is dropped because just the thrown error matters.
    return [](const std::string& json) { (void)decodeJson<T>(json); };
}

inline void expectFailures(const std::vector<FailureCase>& cases) {
    for (const auto& c : cases) {
        // The rows share the same assertion lines, so the JSON text is attached to tell which row
        // failed.
        SCOPED_TRACE(c.json);
        const APIClientError e = apiErrorOf([&] { c.decode(c.json); });
        if (c.field.empty()) {
            EXPECT_EQ(e.kind(), APIClientError::Case::invalidData) << e.what();
        } else {
            EXPECT_EQ(e.kind(), APIClientError::Case::decodingFailed) << e.what();
            EXPECT_EQ(e.field(), c.field);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

// The keys of the encoded object, in the order written.
template <class T> std::vector<std::string> encodedKeys(const T& value) {
    std::vector<std::string> keys;
    // OrderedJson keeps keys in the order they were written; a sorting container would hide a
    // change of order.
    const OrderedJson object = OrderedJson::parse(encodeJson(value));
    for (const auto& [key, _] : object.items())
        keys.push_back(key);
    return keys;
}

inline std::string fixture(const std::string& name) {
    // VORKA_MODEL_FIXTURES must be defined by the build as the fixture directory. Binary mode
    // keeps the line breaks as they are stored.
    std::ifstream in(std::string(VORKA_MODEL_FIXTURES) + "/" + name, std::ios::binary);
    // A missing file does not stop the test here: the function goes on to return an empty text,
    // which then fails to decode.
    EXPECT_TRUE(in) << "missing fixture " << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace vorka::api::test
