#pragma once

#include "api/transport/Json.h"

namespace vorka::tunnel {

// The states of the provider's connect loop; the `step` of a `connecting` answer.
enum class OpenVPNConnectState { restart, service, terminate, info, reset, connect, fail, done };

// Why the loop gave up. Never sent anywhere.
enum class OpenVPNConnectFailState { none, failRestart, failService, failTerminate, failInfo, failReset };

// What survives from one start of the provider to the next in the status file.
enum class OpenVPNConnectStatus { idle, stop };

} // namespace vorka::tunnel

namespace vorka::api {

template <> struct EnumTexts<tunnel::OpenVPNConnectState> {
    using S = tunnel::OpenVPNConnectState;
    static constexpr std::array<std::pair<S, std::string_view>, 8> values{{
        {S::restart, "restart"},
        {S::service, "service"},
        {S::terminate, "terminate"},
        {S::info, "info"},
        {S::reset, "reset"},
        {S::connect, "connect"},
        {S::fail, "fail"},
        {S::done, "done"},
    }};
};
template <> struct EnumTexts<tunnel::OpenVPNConnectFailState> {
    using S = tunnel::OpenVPNConnectFailState;
    static constexpr std::array<std::pair<S, std::string_view>, 6> values{{
        {S::none, "none"},
        {S::failRestart, "failRestart"},
        {S::failService, "failService"},
        {S::failTerminate, "failTerminate"},
        {S::failInfo, "failInfo"},
        {S::failReset, "failReset"},
    }};
};
template <> struct EnumTexts<tunnel::OpenVPNConnectStatus> {
    using S = tunnel::OpenVPNConnectStatus;
    static constexpr std::array<std::pair<S, std::string_view>, 2> values{{
        {S::idle, "idle"},
        {S::stop, "stop"},
    }};
};

} // namespace vorka::api
