#pragma once

#include "platform/clock/Clock.h"

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

namespace vorka::vpnd {

// Bounds a conversation with charon: a charon that is hung answers nothing, and every call would
// wait for as long. Once `bound` passes, the token this hands out is stopped, and the conversation
// ends as charon not answering; a stop of `outer` ends it as a stop, as before. A bound of zero
// bounds nothing.
class CharonBound {
public:
    CharonBound(Clock& clock, Clock::Duration bound, std::stop_token outer);
    ~CharonBound();
    CharonBound(const CharonBound&) = delete;
    CharonBound& operator=(const CharonBound&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The bound passed, and nobody stopped the conversation first.
    bool passed() const { return passed_; }
    // Why the conversation ended, once it passed.
    std::string reason() const;

private:
    struct Forward {
        std::stop_source* source;
        void operator()() const noexcept { source->request_stop(); }
    };

    Clock::Duration bound_;
    std::stop_token outer_;
    std::stop_source source_;
    std::stop_callback<Forward> follow_;
    std::atomic<bool> passed_ = false;
    std::jthread timer_; // last: stopped and joined before the rest goes
};

// A duration as the member reads it: "2.5 s".
std::string secondsText(Clock::Duration d);

} // namespace vorka::vpnd
