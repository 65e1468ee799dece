#pragma once

#include "api/models/ConnectModel.h"
#include "tunnel/message/OpenVPNConnectError.h"
#include "tunnel/message/OpenVPNConnectState.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vorka::tunnel {

// What the app asks the provider. On the wire: the raw value as a top-level JSON string.
enum class OpenVPNMessageRequest { status, resume, pause, connectInfo, kill };

// The provider's answer. On the wire: an object with exactly one member named after the case,
// whose value is an object of the case's values ("reassarting" is the wire's spelling).
class OpenVPNMessageResponse {
public:
    struct Connecting {
        OpenVPNConnectState step;
        std::int64_t count;
    };
    struct Reassarting {
        std::int64_t count;
    };
    struct Error {
        OpenVPNConnectError error;
    };
    struct ConnectInfo {
        api::ConnectModel info;
    };
    struct Idle {};
    struct Disconnected {};
    struct Stop {};
    using Value = std::variant<Connecting, Reassarting, Error, ConnectInfo, Idle, Disconnected, Stop>;
    enum class Case { connecting, reassarting, error, connectInfo, idle, disconnected, stop };

    OpenVPNMessageResponse(Value value) : value_(std::move(value)) {}
    static OpenVPNMessageResponse connecting(OpenVPNConnectState step, std::int64_t count) {
        return Value(Connecting{step, count});
    }
    static OpenVPNMessageResponse reassarting(std::int64_t count) { return Value(Reassarting{count}); }
    static OpenVPNMessageResponse error(OpenVPNConnectError error) { return Value(Error{std::move(error)}); }
    static OpenVPNMessageResponse connectInfo(api::ConnectModel info) {
        return Value(ConnectInfo{std::move(info)});
    }
    static OpenVPNMessageResponse idle() { return Value(Idle{}); }
    static OpenVPNMessageResponse disconnected() { return Value(Disconnected{}); }
    static OpenVPNMessageResponse stop() { return Value(Stop{}); }

    Case kind() const { return static_cast<Case>(value_.index()); }
    const Value& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

private:
    Value value_;
};

// Encoding never fails for these types.
std::string encodeRequest(OpenVPNMessageRequest request);
std::string encodeResponse(const OpenVPNMessageResponse& response);
// Throw api::DecodingError (or api::APIClientError from the connection data's fields).
OpenVPNMessageRequest decodeRequest(std::string_view bytes);
OpenVPNMessageResponse decodeResponse(std::string_view bytes);

} // namespace vorka::tunnel

namespace vorka::api {

template <> struct EnumTexts<tunnel::OpenVPNMessageRequest> {
    using R = tunnel::OpenVPNMessageRequest;
    static constexpr std::array<std::pair<R, std::string_view>, 5> values{{
        {R::status, "status"},
        {R::resume, "resume"},
        {R::pause, "pause"},
        {R::connectInfo, "connectInfo"},
        {R::kill, "kill"},
    }};
};
template <> struct EnumTexts<tunnel::OpenVPNMessageResponse::Case> {
    using C = tunnel::OpenVPNMessageResponse::Case;
    static constexpr std::array<std::pair<C, std::string_view>, 7> values{{
        {C::connecting, "connecting"},
        {C::reassarting, "reassarting"},
        {C::error, "error"},
        {C::connectInfo, "connectInfo"},
        {C::idle, "idle"},
        {C::disconnected, "disconnected"},
        {C::stop, "stop"},
    }};
};

} // namespace vorka::api
