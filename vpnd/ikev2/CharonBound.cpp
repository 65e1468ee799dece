/*
 * Merges two reasons to stop into one token: a stop of the outer token, forwarded by a callback,
 * and the bound running out on a timer thread, which also sets passed_.
 */
#include "vpnd/ikev2/CharonBound.h"

#include <chrono>

namespace vorka::vpnd {

CharonBound::CharonBound(Clock& clock, Clock::Duration bound, std::stop_token outer)
    : bound_(bound), outer_(std::move(outer)), follow_(outer_, Forward{&source_}),
      timer_([this, &clock](std::stop_token ended) {
          if (bound_ <= Clock::Duration::zero()) return;
          try {
              clock.sleepFor(ended, bound_);
          } catch (const Cancelled&) {
              return;
          }
          if (outer_.stop_requested()) return;
          // Set before the stop, so whoever wakes because of it already finds passed() true.
          passed_ = true;
          source_.request_stop();
      }) {}

CharonBound::~CharonBound() {
    timer_.request_stop();
}

std::string CharonBound::reason() const {
    return "charon did not answer within " + secondsText(bound_);
}

std::string secondsText(Clock::Duration d) {
    // Tenths are cut, not rounded: 2590 ms gives "2.5 s", 2000 ms gives "2 s".
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

} // namespace vorka::vpnd
