/*
 * Moves a connect attempt through none, terminate, info, load, connect and done, with reset and
 * fail as the side exits. begin puts the attempt at its start; after that each call of next
 * reports how the current stage went and picks the following one, until fail or done, where next
 * changes nothing. State, reason, message and counters share one mutex, so two getter calls in a
 * row may see different stages.
 */
#include "vpncontrol/VPNStartStep.h"

namespace vorka::vpncontrol {

std::string_view rawValue(VPNStartFailState state) {
    switch (state) {
    case VPNStartFailState::none:
        return "none";
    case VPNStartFailState::failTerminate:
        return "failTerminate";
    case VPNStartFailState::failInfo:
        return "failInfo";
    case VPNStartFailState::failReset:
        return "failReset";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "none";
}

VPNStartState VPNStartStep::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

VPNStartFailState VPNStartStep::failur() const {
    std::lock_guard lock(mutex_);
    return failur_;
}

std::string VPNStartStep::failurMessage() const {
    std::lock_guard lock(mutex_);
    return failurMessage_;
}

int VPNStartStep::countFailur() const {
    std::lock_guard lock(mutex_);
    return countFailur_;
}

int VPNStartStep::countReset() const {
    std::lock_guard lock(mutex_);
    return countReset_;
}

// Writes only the state; the failure reason and the counters keep their values.
void VPNStartStep::setCurrent(VPNStartState state) {
    std::lock_guard lock(mutex_);
    current_ = state;
}

void VPNStartStep::setFailurMessage(std::string message) {
    std::lock_guard lock(mutex_);
    failurMessage_ = std::move(message);
}

void VPNStartStep::begin() {
    std::lock_guard lock(mutex_);
    current_ = VPNStartState::none;
    failur_ = VPNStartFailState::none;
    countFailur_ = 0;
    countReset_ = 0;
}

void VPNStartStep::next(bool success) {
    using S = VPNStartState;
    using F = VPNStartFailState;
    std::lock_guard lock(mutex_);
    auto go = [&](S state, F failur) {
        current_ = state;
        failur_ = failur;
    };
    switch (current_) {
    case S::none:
        go(S::terminate, F::none);
        failurMessage_.clear();
        break;
    case S::terminate:
        success ? go(S::info, F::none) : go(S::fail, F::failTerminate);
        break;
    case S::info:
        success ? go(S::load, F::none) : go(S::fail, F::failInfo);
        break;
    // success is not looked at here: load leads to connect either way.
    case S::load:
        go(S::connect, F::none);
        break;
    case S::connect:
        success ? go(S::done, F::none) : go(S::reset, F::none);
        break;
    case S::reset:
        // Each pass through reset adds one: passes 1 to 4 lead back to none for another round, the
        // fifth ends in fail and puts the counter back to 0.
        if (++countReset_ >= kMaxResets) {
            go(S::fail, F::failReset);
            countReset_ = 0;
            return; // the failure count stays as it was on the way to fail
        }
        go(S::none, F::none);
        break;
    case S::fail:
    case S::done:
        return;
    }
    countFailur_ = 0;
}

} // namespace vorka::vpncontrol
