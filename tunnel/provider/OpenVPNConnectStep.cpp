/*
 * Keeps the position of one connect run behind a mutex. PacketTunnelProvider::runLoop calls
 * startRun, then repeats: take a snapshot, do that state's work, report the result to next().
 * Success leads from restart through service, terminate, info and connect to done; done and fail
 * are final.
 */
#include "tunnel/provider/OpenVPNConnectStep.h"

namespace vorka::tunnel {

void OpenVPNConnectStep::next(bool success) {
    using S = OpenVPNConnectState;
    using F = OpenVPNConnectFailState;
    std::lock_guard lock(mutex_);
    // Runs under the lock next() holds and must not take it again: the mutex is not recursive.
    auto go = [this](S state, F failur) {
        s_.current = state;
        s_.failur = failur;
        s_.countFailur = 0;
    };
    switch (s_.current) {
    case S::restart:
    case S::service:
        if (success) {
            go(s_.current == S::restart ? S::service : S::terminate, F::none);
            s_.failurMessage.clear();
        } else {
            go(S::fail, s_.current == S::restart ? F::failRestart : F::failService);
        }
        break;
    case S::terminate:
        success ? go(S::info, F::none) : go(S::fail, F::failTerminate);
        break;
    case S::info:
        success ? go(S::connect, F::none) : go(S::fail, F::failInfo);
        break;
    case S::reset:
        ++s_.countReset;
        go(S::terminate, F::none);
        break;
    case S::connect:
        if (success) {
            go(S::done, F::none);
        } else if (s_.countConnect < connectAttempts - 1) {
            ++s_.countConnect;
        } else {
            go(S::reset, F::none);
            s_.countConnect = 0;
        }
        break;
    case S::fail:
    case S::done:
        break;
    }
}

void OpenVPNConnectStep::startRun() {
    std::lock_guard lock(mutex_);
    s_.current = OpenVPNConnectState::restart;
    s_.failur = OpenVPNConnectFailState::none;
    s_.countFailur = s_.countConnect = s_.countReset = 0;
}

void OpenVPNConnectStep::setFailurMessage(std::string message) {
    std::lock_guard lock(mutex_);
    s_.failurMessage = std::move(message);
}

void OpenVPNConnectStep::finish() {
    std::lock_guard lock(mutex_);
    s_.current = OpenVPNConnectState::done;
}

OpenVPNConnectStep::Snapshot OpenVPNConnectStep::snapshot() const {
    std::lock_guard lock(mutex_);
    return s_;
}

void OpenVPNConnectStep::assign(Snapshot snapshot) {
    std::lock_guard lock(mutex_);
    s_ = std::move(snapshot);
}

} // namespace vorka::tunnel
