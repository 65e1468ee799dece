#pragma once

#include "api/transport/Json.h"

#include <exception>
#include <string>

namespace vorka::tunnel {

// The errors of the provider's connect path; also the payload of an `error` answer.
class OpenVPNConnectError : public std::exception {
public:
    enum class Case {
        moduleError,
        timeout,
        notFoundServiceInfo,
        notFoundConnectInfo,
        notFoundService,
        evaluationFailed
    };

    explicit OpenVPNConnectError(Case c, std::string message = {});
    static OpenVPNConnectError moduleError(std::string message) {
        return OpenVPNConnectError(Case::moduleError, std::move(message));
    }

    Case kind() const { return case_; }
    // The engine's text; only for moduleError.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const OpenVPNConnectError& other) const {
        return case_ == other.case_ && message_ == other.message_;
    }

    // {"<case>": {...}}: exactly one member named after the case.
    static OpenVPNConnectError decode(const api::Value& value);
    api::OrderedJson encode() const;

private:
    Case case_;
    std::string message_;
    std::string description_;
};

} // namespace vorka::tunnel

namespace vorka::api {

template <> struct EnumTexts<tunnel::OpenVPNConnectError::Case> {
    using C = tunnel::OpenVPNConnectError::Case;
    static constexpr std::array<std::pair<C, std::string_view>, 6> values{{
        {C::moduleError, "moduleError"},
        {C::timeout, "timeout"},
        {C::notFoundServiceInfo, "notFoundServiceInfo"},
        {C::notFoundConnectInfo, "notFoundConnectInfo"},
        {C::notFoundService, "notFoundService"},
        {C::evaluationFailed, "evaluationFailed"},
    }};
};

template <> struct Decodable<tunnel::OpenVPNConnectError> {
    static tunnel::OpenVPNConnectError decode(const Value& v) {
        return tunnel::OpenVPNConnectError::decode(v);
    }
};
template <> struct Encodable<tunnel::OpenVPNConnectError> {
    static OrderedJson encode(const tunnel::OpenVPNConnectError& e) { return e.encode(); }
};

// Reads an object with exactly one member whose name is a case name of E (other members are
// ignored); returns the case and the member's value, which must be an object.
template <class E> std::pair<E, Keyed> decodeSingleCase(const Value& value, std::string_view typeName) {
    const Keyed object = value.keyed();
    std::optional<E> found;
    std::string name;
    int count = 0;
    for (const auto& [e, raw] : EnumTexts<E>::values) {
        if (object.contains(raw)) {
            found = e;
            name = raw;
            ++count;
        }
    }
    if (count != 1)
        value.fail(DecodingError::Kind::typeMismatch, typeName,
                   "Invalid number of keys found, expected one.");
    return {*found, object.at(name).keyed()};
}

} // namespace vorka::api
