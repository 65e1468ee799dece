#pragma once

#include "platform/netext/VpndProtocol.h"

#include <stdexcept>
#include <string>

namespace vorka::netext {

// The platform's tunnel configuration errors, with its codes, and vpnd's own after them; vpnd
// replies carry the code.
class VPNError : public std::runtime_error {
public:
    enum class Code {
        configurationInvalid = 1,
        configurationDisabled = 2,
        connectionFailed = 3,
        configurationStale = 4,
        configurationReadWriteFailed = 5,
        configurationUnknown = 6,
        // Another user of this computer has a tunnel starting or up: vpnd runs one user's at a time.
        anotherUserConnected = 7,
    };

    VPNError(Code code, const std::string& message, FailureKind failure = FailureKind::other)
        : std::runtime_error(message), code_(code), failure_(failure) {}
    Code code() const { return code_; }
    // What kind of failure vpnd said it was; the member is told by it, never by the words.
    FailureKind failure() const { return failure_; }

private:
    Code code_;
    FailureKind failure_;
};

// vpnd could not be reached at all (no socket, or connection refused by the system).
class VpndUnreachable : public VPNError {
public:
    // systemError: the errno connecting to the socket failed with; 0 when it was not that.
    explicit VpndUnreachable(const std::string& message, int systemError = 0)
        : VPNError(Code::configurationReadWriteFailed, message), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_;
};

} // namespace vorka::netext
