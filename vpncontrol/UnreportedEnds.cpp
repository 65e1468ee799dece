/*
 * Keeps a list of ended lines and reports them to the server from one worker thread. add() enters
 * a line and starts the worker on first use; the worker sleeps, goes over a copy of the list, and
 * lengthens its pause while lines remain. One mutex guards the list and reporting_. It is released
 * during the network call, so reporting_ is what tells remove() that it has to wait.
 */
#include "vpncontrol/UnreportedEnds.h"

#include "api/operations/APIManager.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNManager.h"

#include <algorithm>

namespace vorka::vpncontrol {

UnreportedEnds::UnreportedEnds(VPNManager& vpn, api::APIManager& api, Clock& clock, log::Logger& logger)
    : vpn_(vpn), api_(api), clock_(clock), logger_(logger) {}

// The stop wakes the worker from its wait on changed_, and its sleep and request get the same
// token. Without an earlier add() there is no thread to join.
UnreportedEnds::~UnreportedEnds() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void UnreportedEnds::add(const std::string& line, const std::optional<std::string>& member) {
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.line == line; }))
            entries_.push_back({line, member});
        // Begun with the first line, so that a process that never needs it has no thread for it.
        if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token token) { run(token); });
    }
    changed_.notify_all();
}

// Must not be called for the same line from within endReported on the worker thread: reporting_ is
// cleared only after that call returns, so the wait would never end.
void UnreportedEnds::remove(const std::string& line) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reporting_ != line; });
    std::erase_if(entries_, [&](const Entry& e) { return e.line == line; });
}

bool UnreportedEnds::has(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.line == line; });
}

void UnreportedEnds::run(std::stop_token token) {
    // While lines remain after each round the pauses run 2, 4, 8 and so on up to 256 seconds, then
    // stay at 300, the cap. A round that empties the list sets the pause back to 2.
    auto pause = std::chrono::duration_cast<Clock::Duration>(firstPause);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // False only when a stop comes with the list empty. With lines waiting it returns true
            // even after a stop, and the sleep or the check after the round ends the loop.
            if (!changed_.wait(lock, token, [&] { return !entries_.empty(); })) return;
        }
        try {
            clock_.sleepFor(token, pause);
        } catch (const Cancelled&) {
            return;
        }
        if (reportAll(token))
            pause = std::min<Clock::Duration>(pause * 2, longestPause);
        else
            pause = firstPause;
        if (token.stop_requested()) return;
    }
}

bool UnreportedEnds::reportAll(std::stop_token token) {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy, so add() and remove() can change the list while a request is running.
        entries = entries_;
    }
    const auto signedIn = vpn_.signedInMember();
    for (const auto& e : entries) {
        if (token.stop_requested()) return true;
        bool done = false;
        if (e.member != signedIn) {
            // Only their own tokens report it: their row waits for their next sign-in.
            done = true;
        } else {
            {
                std::lock_guard lock(mutex_);
                // The check and the setting of reporting_ share one lock: remove() either erases
                // the line before this and it is skipped, or sees it in reporting_ and waits.
                if (std::none_of(entries_.begin(), entries_.end(),
                                 [&](const Entry& x) { return x.line == e.line; }))
                    continue; // taken again by a connect meanwhile
                reporting_ = e.line;
            }
            try {
                const auto answer = api_.notifyTerminated(e.line, api::APIVersion::v2, token);
                // With notTheService, as after an exception, done stays false and the line is kept
                // for the next round.
                if (answer != api::TerminatedAnswer::notTheService) {
                    done = true;
                    vpn_.endReported(e.line, e.member);
                }
            } catch (...) {
                const auto d = describeError(std::current_exception());
                logger_.write(log::Level::warning, "VPNModule", "Connect",
                              "reporting the end of " + e.line + " again failed: " + d.domain + " " +
                                  std::to_string(d.code) + ": " + d.description);
            }
        }
        {
            std::lock_guard lock(mutex_);
            reporting_.reset();
            if (done) std::erase_if(entries_, [&](const Entry& x) { return x.line == e.line; });
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

} // namespace vorka::vpncontrol
