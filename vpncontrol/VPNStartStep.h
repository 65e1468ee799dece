#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace vorka::vpncontrol {

enum class VPNStartState { none, terminate, info, reset, load, connect, fail, done };
enum class VPNStartFailState { none, failTerminate, failInfo, failReset };

std::string_view rawValue(VPNStartFailState state); // "none", "failTerminate", ...

// The state of one connect attempt and its counters; every transition writes the state and the
// failure reason together. Thread-safe.
class VPNStartStep {
public:
    static constexpr int kMaxResets = 5;

    VPNStartState current() const;
    VPNStartFailState failur() const;
    std::string failurMessage() const;
    int countFailur() const;
    int countReset() const;

    void setCurrent(VPNStartState state);
    void setFailurMessage(std::string message);
    // The start of an attempt: state none, no failure, counters at 0; the message stays until
    // the first transition.
    void begin();
    void next(bool success);

private:
    mutable std::mutex mutex_;
    VPNStartState current_ = VPNStartState::none;
    VPNStartFailState failur_ = VPNStartFailState::none;
    std::string failurMessage_;
    int countFailur_ = 0;
    int countReset_ = 0;
};

} // namespace vorka::vpncontrol
