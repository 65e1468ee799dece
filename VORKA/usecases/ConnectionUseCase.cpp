#include "VORKA/usecases/ConnectionUseCase.h"

#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/usecases/RememberedLineUseCase.h"
#include "VORKA/usecases/TokenHandoff.h"
#include "VORKA/utility/AppConstant.h"
#include "api/operations/APIManager.h"
#include "api/transport/APIClientError.h"
#include "platform/clock/Cancelled.h"
#include "platform/clock/Trace.h"
#include "platform/log/Log.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNManager.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vorka::app {

using vpncontrol::VPNType;
using Popup = ConnectionUseCase::Output::Popup;

namespace {

bool isUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const api::APIClientError& e) {
        return e.is(api::APIClientError::Case::unauthorized);
    } catch (...) {
        return false;
    }
}

// A failure a flow turns into what the member sees, for the local log: the error's kind and text.
void logCaught(const char* step, const std::exception_ptr& error) {
    const auto d = vpncontrol::describeError(error);
    log::Logger::shared().write(log::Level::warning, "VORKA", "Connection",
                                std::string(step) + " failed: " + d.domain + " " + std::to_string(d.code) +
                                    ": " + d.description);
}

// A token of its own that stops `limit` after the flow's token: a stopped flow's report still goes,
// but cannot hold the quit that stopped it for longer than that. Its wait is a piece of work on the
// pool, timed by the flow's clock, begun before the stop can come (a pool that stops at a quit takes
// no new work); the pool's own stop does not end it, the end of the report does.
class Deadline {
public:
    Deadline(work::Executor& pool, Clock& clock, std::stop_token flow, Clock::Duration limit)
        : state_(std::make_shared<State>()) {
        pool.start([state = state_, &clock, flow = std::move(flow), limit](std::stop_token) {
            const auto over = state->over.get_token();
            {
                std::mutex mutex;
                std::condition_variable_any changed;
                std::stop_callback wake(over, [&] {
                    std::lock_guard lock(mutex);
                    changed.notify_all();
                });
                std::unique_lock lock(mutex);
                changed.wait(lock, flow, [&] { return over.stop_requested(); });
            }
            try {
                clock.sleepFor(over, limit);
            } catch (const Cancelled&) {
                return;
            }
            state->passed.request_stop();
        });
    }
    ~Deadline() { state_->over.request_stop(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    std::stop_token token() const { return state_->passed.get_token(); }

private:
    struct State {
        std::stop_source passed; // the report's token
        std::stop_source over;   // the report has ended
    };
    std::shared_ptr<State> state_; // shared with the wait, which may end after this
};

} // namespace

ConnectionUseCase::ConnectionUseCase(Dependencies d)
    : vpn_(*d.vpn), api_(*d.api), keychain_(*d.keychain), store_(*d.store), notices_(*d.notices),
      clock_(*d.clock), pool_(*d.pool), output_(std::move(d.output)), attempt_(std::move(d.attempt)) {}

void ConnectionUseCase::postComplete() {
    notices_.completeVPN(false, "");
}

void ConnectionUseCase::postListReset() {
    notices_.listReset();
}

// ---- the check before connecting ----

ConnectionUseCase::CheckedLine ConnectionUseCase::checkLine(std::stop_token token, const std::string& subID,
                                                            const std::optional<api::ServiceModel>& shown) {
    // The line still marked as this device's (an attempt's end whose report failed) is the member's
    // own: its end is told again, and no other device is asked about.
    const bool marked = mark_.line() == subID;
    // Its end reported in the background is the member's own too: the service has not heard of it yet.
    const bool own = marked || (attempt_ && attempt_->unreported().has(subID));
    if (marked) {
        try {
            mark_.reportEnded(api_, subID, token);
        } catch (...) {
            logCaught("reporting the marked line again", std::current_exception());
        }
    }
    try {
        return {api_.fetchVPNDetail(subID, api::APIVersion::v2, token), true, own};
    } catch (...) {
        // A failed check leaves the line as last shown, which then decides.
        logCaught("checking the line before connecting", std::current_exception());
        return {shown, false, own};
    }
}

// ---- the connect button ----

std::optional<std::uint64_t> ConnectionUseCase::pressCount() const {
    if (!attempt_) return std::nullopt;
    return attempt_->cancels();
}

bool ConnectionUseCase::stoppedSince(std::optional<std::uint64_t> cancels) const {
    return cancels && attempt_ && attempt_->cancels() != *cancels;
}

// ---- connect ----

void ConnectionUseCase::connect(std::stop_token token, VPNType type, const std::string& line,
                                const api::ServiceModel& service,
                                std::optional<std::uint64_t> cancelsAtPress) {
    if (type == VPNType::openVPN) {
        vpn_.installSystemExtension();
        try {
            clock_.sleepFor(token, sysexWait);
        } catch (const Cancelled&) {
            return postComplete();
        }
        if (!vpn_.isLaunchSysex()) {
            show(Popup::launchSysex);
            return postComplete();
        }
        crypto::Bytes key;
        try {
            key = prepareTokenHandoff(keychain_);
        } catch (const crypto::CryptionError&) {
            logCaught("sealing the token", std::current_exception());
            return postComplete();
        } catch (const TokenHandoffError&) {
            // The provider would start without the member's token: the connect ends here, and
            // the member hears why.
            logCaught("handing the token over", std::current_exception());
            notices_.connectVPNStatus(vpncontrol::ConnectVPNStatus::disconnected,
                                      {std::nullopt, std::current_exception()});
            return postComplete();
        }
        trace::mark("attempt");
        runAttempt(token, type, line, service, std::move(key), cancelsAtPress);
    } else {
        runAttempt(token, type, line, service, std::nullopt, cancelsAtPress);
    }
}

void ConnectionUseCase::runAttempt(std::stop_token token, VPNType type, const std::string& subID,
                                   const api::ServiceModel& service, std::optional<crypto::Bytes> key,
                                   std::optional<std::uint64_t> cancels) {
    // The member's kept line that this run no longer marks (its report given up, or left for later)
    // is marked again: the attempt reports it before it takes another, which would replace its row.
    if (const auto member = vpn_.signedInMember(); member && !mark_.isSet())
        if (const auto kept = store_.changingLine(*member); kept && *kept != subID)
            if (!attempt_->unreported().has(*kept)) mark_.restore(*kept, member);
    const auto up = attempt_->runHere(type, subID, service, std::move(key), token, cancels);
    if (up && !up->publicIP.empty()) RememberedLineUseCase(store_).remember(*up);
}

// ---- switch ----

// The line whose connection is about to end, which a terminated report must name; the shown line
// when the connection does not say.
std::optional<std::string> ConnectionUseCase::endedLine(const std::optional<std::string>& subID) const {
    const auto current = vpn_.current();
    if (current && current->subID) return current->subID;
    // Its tunnel gone already (another end of it under way): the mark still names it.
    if (auto marked = mark_.line()) return marked;
    return subID;
}

void ConnectionUseCase::switchLine(std::stop_token token, VPNType type, const std::string& subID,
                                   const std::optional<api::ServiceModel>& service,
                                   std::optional<std::uint64_t> cancelsAtPress) {
    const auto ended = endedLine(subID);
    try {
        if (type == VPNType::openVPN) {
            vpn_.installSystemExtension();
            clock_.sleepFor(token, switchSysexWait);
            // The connected line keeps running.
            if (!vpn_.isLaunchSysex()) return show(Popup::launchSysex);
        }
        // A stop since the press has ended what this switch would end: nothing starts.
        if (stoppedSince(cancelsAtPress)) return;
        output_->addressReleased(); // the connected line's address goes with its connection
        show(Popup::disconnect);
        endLine(token, ended, terminatedDelay);
        // The end of the old line is the switch's own one stop; any other since the press, at
        // whatever step it came, ends the switch here, and the attempt checks it again as it begins.
        const auto ownStop =
            cancelsAtPress ? std::optional<std::uint64_t>(*cancelsAtPress + 1) : std::nullopt;
        if (stoppedSince(ownStop)) return;
        reconnect(token, type, subID, service, ownStop);
    } catch (...) {
        logCaught("switching lines", std::current_exception());
        if (isUnauthorized(std::current_exception())) return output_->signOut();
        stopAfterFailure(token, ended);
        return failConnectCleanup(token);
    }
}

// Connects the shown line after the old connection has ended, running the attempt on this thread to
// its end; false when there was no line to connect. Throws the failure of the sealing.
bool ConnectionUseCase::reconnect(std::stop_token token, VPNType type, const std::string& line,
                                  const std::optional<api::ServiceModel>& service,
                                  std::optional<std::uint64_t> cancels) {
    if (!service) {
        failConnectCleanup(token);
        return false;
    }
    keychain_.getToken(); // carries a token the provider refreshed into the token item
    keychain_.deleteKey();
    keychain_.deleteTokenFile();
    std::optional<crypto::Bytes> key;
    if (type == VPNType::openVPN) key = prepareTokenHandoff(keychain_);
    runAttempt(token, type, line, *service, std::move(key), cancels);
    return true;
}

void ConnectionUseCase::stopAfterFailure(std::stop_token token, const std::optional<std::string>& ended) {
    // One more failure changes nothing: the mark goes either way.
    endLine(token, ended, {}, true);
}

void ConnectionUseCase::failConnectCleanup(std::stop_token token) {
    postComplete();
    try {
        clock_.sleepFor(token, listResetDelay);
    } catch (const Cancelled&) {
    }
    postListReset();
    show(Popup::failConnect);
}

// ---- disconnect ----

// A line shows connected from the service's push while its attempt may still be finishing; a
// stop under that attempt would read as a failed try, which resets and starts the line again.
void ConnectionUseCase::cancelAttempt(vpncontrol::ConnectVPN::WhenConnected whenConnected) {
    if (!attempt_) return;
    attempt_->cancel(whenConnected);
    attempt_->wait();
}

void ConnectionUseCase::endAttempt() {
    cancelAttempt(vpncontrol::ConnectVPN::WhenConnected::keep);
}

// A cancelled attempt reports the marked line it had taken itself; a line that had come up is reported
// here, after the tunnels have stopped.
void ConnectionUseCase::endLine(std::stop_token token, const std::optional<std::string>& ended,
                                Clock::Duration pause, bool lastTry,
                                const std::function<void()>& stopTunnels) {
    // Only a marked line is reported; its mark is there before the attempt's own end reports it.
    std::optional<Deadline> deadline;
    if (mark_.isSet() && token.stop_possible()) deadline.emplace(pool_, clock_, token, lastReportDeadline);
    cancelAttempt(vpncontrol::ConnectVPN::WhenConnected::stop);
    if (stopTunnels)
        stopTunnels();
    else
        vpn_.disconnect();
    if (!mark_.isSet()) return;
    if (!ended && !mark_.line()) {
        log::Logger::shared().write(log::Level::warning, "VORKA", "Connection",
                                    "a changing line ended, but which one is not known");
        return;
    }
    if (output_) output_->addressReleased();
    if (!lastTry && pause > Clock::Duration::zero()) {
        try {
            clock_.sleepFor(token, pause);
        } catch (const Cancelled&) {
            // Stopped in the pause (the app quits): the line is down, so its end is reported below
            // as any stopped flow's is; a flow that gave up here would leave it unreported.
            if (!token.stop_requested()) throw;
        }
    }
    // A stopped flow (the app quits) has ended the line all the same: the server hears of it under a
    // deadline of its own, not the stopped token, which would fail the report at once. Failed, the
    // mark stays, for the next run to report.
    if (token.stop_requested()) {
        try {
            // A deadline the pool never began (it had stopped already) leaves the report to the
            // transport's own time-out.
            mark_.reportEnded(api_, ended.value_or(std::string()),
                              deadline ? deadline->token() : std::stop_token{});
        } catch (...) {
            logCaught("reporting the ended line as the flow stopped", std::current_exception());
        }
        return;
    }
    // The mark goes once the ended line is reported, or, on the last try, also when the report fails;
    // another end of the line that came meanwhile has reported it already.
    if (const auto failure = mark_.reportEnded(api_, ended.value_or(std::string()), token, lastTry))
        logCaught("reporting the ended line again", failure);
}

void ConnectionUseCase::disconnect(std::stop_token token, const std::string& subID) {
    try {
        terminateIfNeeded(token, subID);
    } catch (...) {
        logCaught("ending the connection", std::current_exception());
        // Refused: the member signs in again; the mark, the key and the file stay.
        if (isUnauthorized(std::current_exception())) return output_->signOut();
    }
    keychain_.getToken();
    keychain_.deleteTokenFile();
    keychain_.deleteKey();
    postComplete();
    try {
        clock_.sleepFor(token, listResetDelay);
    } catch (const Cancelled&) {
        return;
    }
    postListReset();
    show(Popup::hidden);
}

void ConnectionUseCase::terminateIfNeeded(std::stop_token token, const std::string& subID) {
    show(Popup::disconnect);
    endLine(token, endedLine(subID), terminatedDelay);
    keychain_.getToken(); // before the file goes
}

// ---- reset and the plain stop ----

void ConnectionUseCase::reset(std::stop_token token, const std::optional<std::string>& subID) {
    bool failed = false;
    try {
        // The reset stops the line too.
        endLine(token, subID, {}, false, [&] {
            vpn_.resetProfiles(token);
            keychain_.getToken(); // a token the provider refreshed goes back
        });
    } catch (...) {
        logCaught("resetting the VPN", std::current_exception());
        failed = true;
    }
    if (failed) {
        show(Popup::resetFail);
    } else {
        notices_.listRefresh();
        show(Popup::resetComplete);
    }
    vpn_.uninstallSystemExtension();
}

void ConnectionUseCase::stop(bool takeToken) {
    try {
        endLine({}, endedLine(std::nullopt));
    } catch (...) {
        // The mark stays for the next end of the line.
        logCaught("reporting the ended line", std::current_exception());
    }
    if (takeToken) (void)keychain_.getToken();
}

} // namespace vorka::app
