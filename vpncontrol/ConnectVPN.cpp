#include "vpncontrol/ConnectVPN.h"

#include "api/transport/APIClientError.h"
#include "api/transport/URLSession.h"
#include "platform/clock/Trace.h"
#include "platform/netext/VPNError.h"
#include "platform/netid/DeviceIdentifier.h"
#include "platform/process/Required.h"
#include "tunnel/OpenVPNError.h"
#include "vpncontrol/ErrorDescription.h"
#include "vpncontrol/VPNConnectError.h"
#include "vpncontrol/ikev2/IKEv2Error.h"

#include <atomic>

namespace vorka::vpncontrol {

using api::APIVersion;
using tunnel::OpenVPNMessageRequest;
using tunnel::OpenVPNMessageResponse;

struct ConnectVPN::Attempt {
    VPNType type;
    std::string subID;
    api::ServiceModel service; // the attempt's copy; the info step writes the line's public IP
    std::optional<api::ServiceModel> completed; // the line as it came up, with the reported address
    std::optional<api::ConnectModel> connectInfo;
    std::optional<crypto::Bytes> cryptionKey;
    std::shared_ptr<VPNStartStep> step = std::make_shared<VPNStartStep>();
    std::shared_ptr<Attempt> previous;
    bool saved = false;  // the load step has begun: a profile may be saved or started
    bool called = false; // the connect call went out and was not answered with a refusal
    // vpnd's last reason for a failed try, told with the attempt's end.
    std::exception_ptr lastReason;

    std::stop_source stop; // made before the work begins, so the attempt never sees another one
    std::atomic<bool> keepConnected = false; // cancelled by a quit: a connected line stays up
    std::mutex mutex;
    std::condition_variable_any ended;
    bool finished = false;

    std::stop_token token() const { return stop.get_token(); }
    bool cancelled() const { return stop.stop_requested(); }
};

namespace {

std::string describe(const std::exception_ptr& error) {
    return describeError(error).description;
}

std::string describe(const std::optional<OpenVPNMessageResponse>& reply) {
    return reply ? tunnel::encodeResponse(*reply) : std::string();
}

template <class T> const T* as(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const T& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// vpnd's answer once the provider has refused the server's profile, or vpnd the settings it
// pushed: trying again fails alike.
bool isRefusedProfile(const std::exception_ptr& error) {
    const auto* e = as<netext::VPNError>(error);
    return e &&
           (e->code() == netext::VPNError::Code::configurationInvalid || netext::isRefusal(e->failure()));
}

// vpnd refused the start because another user of the computer has a tunnel: trying again
// changes nothing until that one ends.
bool anotherUserConnected(const std::exception_ptr& error) {
    const auto* e = as<netext::VPNError>(error);
    return e && e->code() == netext::VPNError::Code::anotherUserConnected;
}

} // namespace

ConnectVPN::ConnectVPN(Dependencies d)
    : vpn_(process::required(d.vpnManager, "ConnectVPN", "VPN manager")),
      api_(process::required(d.apiManager, "ConnectVPN", "API manager")),
      notices_(process::required(d.notices, "ConnectVPN", "notices")),
      clock_(d.clock ? *d.clock : Clock::system()), logger_(d.logger ? *d.logger : log::Logger::shared()),
      deviceIdentifier_(d.deviceIdentifier ? std::move(d.deviceIdentifier)
                                           : std::function<std::optional<std::string>()>(
                                                 [] { return netid::macAddress(); })) {
    cancelObservation_ = notices_.listen(cancelListener_);
}

void ConnectVPN::CancelListener::connectVPNCancel() {
    owner.log("🛑 STOP 🛑");
    owner.cancel();
}

ConnectVPN::~ConnectVPN() {
    cancelObservation_.reset();
    cancel();
    wait();
}

void ConnectVPN::start(work::Executor& executor, VPNType type, std::string subID, api::ServiceModel service,
                       std::optional<crypto::Bytes> cryptionKey) {
    // Finished when the work has run, and also when the executor drops it unrun (it is shutting
    // down): wait() and the destructor never wait for an attempt that cannot begin.
    struct Finish {
        ConnectVPN& owner;
        Attempt& attempt;
        ~Finish() { owner.finish(attempt); }
    };
    std::lock_guard lock(mutex_);
    Attempt* a = add(type, std::move(subID), std::move(service), std::move(cryptionKey));
    auto finish = std::make_shared<Finish>(*this, *a);
    executor.start([this, a, finish = std::move(finish)](std::stop_token token) mutable {
        std::stop_callback cancel(token, [a] { a->stop.request_stop(); });
        run(*a);
        finish.reset();
    });
}

std::optional<api::ServiceModel> ConnectVPN::runHere(VPNType type, std::string subID,
                                                     api::ServiceModel service,
                                                     std::optional<crypto::Bytes> cryptionKey,
                                                     std::stop_token token,
                                                     std::optional<std::uint64_t> unlessCancelledAfter) {
    Attempt* a;
    {
        std::lock_guard lock(mutex_);
        if (unlessCancelledAfter && *unlessCancelledAfter != cancels_) return std::nullopt;
        a = add(type, std::move(subID), std::move(service), std::move(cryptionKey));
    }
    {
        std::stop_callback cancel(token, [a] { a->stop.request_stop(); });
        run(*a);
    }
    // Taken before the attempt counts as finished, when the next one may let it go.
    auto completed = std::move(a->completed);
    finish(*a);
    return completed;
}

// Under mutex_.
ConnectVPN::Attempt* ConnectVPN::add(VPNType type, std::string subID, api::ServiceModel service,
                                     std::optional<crypto::Bytes> cryptionKey) {
    // Attempts that have ended are joined here; that never blocks.
    std::erase_if(attempts_, [](const std::shared_ptr<Attempt>& a) {
        std::lock_guard l(a->mutex);
        return a->finished;
    });
    auto attempt = std::make_shared<Attempt>();
    attempt->type = type;
    attempt->subID = std::move(subID);
    attempt->service = std::move(service);
    attempt->cryptionKey = std::move(cryptionKey);
    if (!attempts_.empty()) {
        attempt->previous = attempts_.back();
        attempt->previous->stop.request_stop();
    }
    attempts_.push_back(attempt);
    return attempt.get();
}

void ConnectVPN::finish(Attempt& a) {
    a.previous.reset();
    std::lock_guard l(a.mutex);
    a.finished = true;
    a.ended.notify_all();
}

void ConnectVPN::cancel(WhenConnected whenConnected) {
    std::lock_guard lock(mutex_);
    ++cancels_;
    if (attempts_.empty()) return;
    Attempt& a = *attempts_.back();
    if (whenConnected == WhenConnected::stop)
        a.keepConnected = false;
    else if (!a.cancelled())
        a.keepConnected = true;
    a.stop.request_stop();
}

void ConnectVPN::wait() {
    std::list<std::shared_ptr<Attempt>> attempts;
    {
        std::lock_guard lock(mutex_);
        attempts = attempts_;
    }
    for (auto& a : attempts) {
        std::unique_lock l(a->mutex);
        a->ended.wait(l, [&] { return a->finished; });
    }
}

std::uint64_t ConnectVPN::cancels() const {
    std::lock_guard lock(mutex_);
    return cancels_;
}

std::shared_ptr<const VPNStartStep> ConnectVPN::step() const {
    std::lock_guard lock(mutex_);
    return attempts_.empty() ? nullptr : attempts_.back()->step;
}

// ---- the attempt ----

void ConnectVPN::run(Attempt& a) {
    // The old attempt finishes its own notices and clean-up before this one begins.
    if (a.previous) {
        std::unique_lock l(a.previous->mutex);
        a.previous->ended.wait(l, a.token(), [&] { return a.previous->finished; });
    }
    VPNStartStep& step = *a.step;
    step.begin();
    while (step.current() != VPNStartState::done && !a.cancelled()) {
        try {
            if (a.cancelled()) throw Cancelled();
            if (!runState(a, step.current())) break;
        } catch (...) {
            handleFailure(a, std::current_exception());
        }
    }
    if (a.cancelled() && step.current() != VPNStartState::done) endCancelled(a);
}

void ConnectVPN::endCancelled(Attempt& a) {
    if (leftConnected(a)) return;
    // Once its profile may have been saved: the provider and its openvpn would go on trying, and an
    // on-demand rule would start them again, so the tunnel would come up after the member had
    // cancelled.
    if (a.saved) {
        log("stopping what the cancelled attempt started");
        vpn_.disconnect();
    }
    // The service assigned the line at the connect call; until it hears of the end, the next
    // connect of it from this device would be taken for another device's.
    reportMarkedLine(a);
    releaseStaticLine(a);
}

bool ConnectVPN::leftConnected(Attempt& a) {
    if (!a.cancelled() || !a.keepConnected || !a.saved) return false;
    std::optional<VPNStatus> status;
    try {
        status = vpn_.status(a.type);
    } catch (...) {
        return false;
    }
    if (status != VPNStatus::connected) return false;
    log("leaving the connected line up");
    // Kept as a completed one's, so that the next start adopts its mark.
    a.completed = a.service;
    return true;
}

void ConnectVPN::reportMarkedLine(Attempt& a) {
    if (!mark_.isSet()) return;
    try {
        mark_.reportEnded(api_, a.subID, std::stop_token{});
    } catch (...) {
        logger_.write(log::Level::warning, "VPNModule", "Connect",
                      "reporting the end of " + a.subID + " failed: " + describe(std::current_exception()));
    }
}

bool ConnectVPN::runState(Attempt& a, VPNStartState state) {
    if (Tracer::shared().enabled()) {
        static constexpr const char* names[] = {"none", "terminate", "info", "reset",
                                                "load", "connect",   "fail", "done"};
        Tracer::shared().mark("state", std::string("name=") + names[static_cast<int>(state)]);
    }
    switch (state) {
    case VPNStartState::none:
        postStatus(ConnectVPNStatus::connecting);
        vpn_.disconnect();
        a.step->next(true);
        break;
    case VPNStartState::terminate:
        terminate(a);
        break;
    case VPNStartState::info:
        info(a);
        break;
    case VPNStartState::load:
        if (!a.connectInfo) throw VPNConnectError::notFoundConnectInfo();
        a.saved = true;
        vpn_.prepare(a.type, *a.connectInfo, a.subID, a.cryptionKey, a.token());
        if (a.cancelled()) return false;
        a.step->next(true);
        break;
    case VPNStartState::connect:
        if (!a.connectInfo) throw VPNConnectError::notFoundConnectInfo();
        connect(a);
        break;
    case VPNStartState::reset:
        if (!a.service.serviceType) throw VPNConnectError::notFoundServiceInfo();
        reset(a);
        break;
    case VPNStartState::fail:
        fail(a);
        break;
    case VPNStartState::done:
        break;
    }
    return true;
}

void ConnectVPN::terminate(Attempt& a) {
    const auto device = deviceIdentifier_();
    if (!device) {
        a.step->next(false);
        return;
    }
    const auto reply = api_.terminateService(a.subID, device, APIVersion::v2, a.token());
    if (!reply.status) a.step->setFailurMessage(reply.data.code + reply.data.message);
    a.step->next(reply.status);
}

// An answer that turns the report of a line's end away (not a refused token): the service holds no
// such line for the member, and asking again gets the same answer. A time-out or a rate limit (408,
// 429) is no answer about the line.
static bool turnedAway(const api::APIClientError& e) {
    return e.is(api::APIClientError::Case::httpErrorResponse) && e.status() >= 400 && e.status() < 500 &&
           e.status() != 408 && e.status() != 429;
}

void ConnectVPN::reportLastEnd(Attempt& a, const std::string& waiting) {
    Clock::Duration held{};
    Clock::Duration pause = kLastEndFirstPause;
    for (bool told = false;;) {
        try {
            mark_.reportEnded(api_, waiting, a.token());
            return;
        } catch (const api::APIClientError& e) {
            if (e.is(api::APIClientError::Case::unauthorized)) throw;
            if (turnedAway(e)) {
                // Waiting on it would keep the member from every other line: the mark passes.
                logger_.write(log::Level::warning, "VPNModule", "Connect",
                              "the service turned away the end of " + waiting + ": " +
                                  describe(std::current_exception()));
                return;
            }
        } catch (...) {
            if (a.cancelled()) throw;
        }
        if (a.cancelled()) throw Cancelled();
        // The member hears why the connect waits.
        if (!std::exchange(told, true)) notices_.lastEndWaits();
        if (held + pause > kLastEndHold) break;
        clock_.sleepFor(a.token(), pause);
        held += pause;
        pause *= 2;
    }
    // A member who cannot connect at all because one endpoint is down is worse off than a late
    // report: the connect goes ahead, and the old line's end goes on being reported in the
    // background (its row kept until the service takes it).
    const auto member = vpn_.needTerminatedMember();
    logger_.write(log::Level::warning, "VPNModule", "Connect",
                  "the end of " + waiting + " is still unreported; connecting " + a.subID +
                      " all the same and reporting it in the background");
    vpn_.endWaits(waiting, member);
    unreported_.add(waiting, member);
}

void ConnectVPN::info(Attempt& a) {
    // The service assigns the line as the call arrives: marked before it goes, so that a call that
    // never answers (a cancel, a quit, a time-out, a kill) still leaves the line's end to report.
    // The mark names one line: another it still names (an end whose report failed) is reported
    // first, holding this connect back for a bounded time.
    if (const auto waiting = mark_.line(); waiting && *waiting != a.subID) reportLastEnd(a, *waiting);
    // Another member's line is not this member's to report: it stays in that member's row.
    if (mark_.othersLine()) mark_.forget();
    // The line taken again: its old end, still reported in the background, would end this use.
    unreported_.remove(a.subID);
    mark_.take(a.service);
    a.called = true;
    std::optional<api::BodyModel<api::ConnectModel>> answer;
    try {
        answer = api_.connectService(std::string(apiType(a.type)), a.subID, std::nullopt, APIVersion::v2,
                                     a.token());
    } catch (const api::APIClientError& e) {
        // Refused before it was served (a token not taken, a request turned away): nothing was given.
        // A 5xx says nothing of whether the line was given.
        if (e.is(api::APIClientError::Case::unauthorized) ||
            (e.is(api::APIClientError::Case::httpErrorResponse) && e.status() >= 400 && e.status() < 500)) {
            mark_.notGiven(a.service);
            a.called = false;
        }
        throw;
    }
    const auto& reply = *answer;
    if (!reply.status) {
        mark_.notGiven(a.service);
        a.called = false;
    }
    a.connectInfo = reply.data;
    a.service.publicIP = reply.data.publicIP;
    a.step->next(reply.status);
}

void ConnectVPN::releaseStaticLine(Attempt& a) {
    if (!std::exchange(a.called, false)) return;
    if (a.service.serviceType == api::VPNServiceType::dynamicVPN) return; // its terminated report ends it
    const auto device = deviceIdentifier_();
    if (!device) return;
    try {
        const auto reply = api_.terminateService(a.subID, device, APIVersion::v2, std::stop_token{});
        if (!reply.status)
            logger_.write(log::Level::warning, "VPNModule", "Connect",
                          "the service did not release " + a.subID + ": " + reply.data.code + " " +
                              reply.data.message);
    } catch (...) {
        logger_.write(log::Level::warning, "VPNModule", "Connect",
                      "releasing " + a.subID + " failed: " + describe(std::current_exception()));
    }
}

void ConnectVPN::connect(Attempt& a) {
    if (a.type == VPNType::openVPN) {
        connectOpenVPN(a);
        return;
    }
    vpn_.startVPN(VPNType::ikev2, a.token());
    // The service reports the tunnel connected only once its network settings are in place, which
    // may take longer than the start's pause: a tunnel still on its way up is waited for, not
    // torn down and started again. One that is ending is waited for too: its reason comes with
    // the end. The service ends a server's silence itself within the start's pause, so this wait
    // adds to a try only while the server answers; the bound is for a service that never decides.
    auto status = vpn_.status(VPNType::ikev2);
    const auto comingUp = [&] {
        return status == VPNStatus::connecting || status == VPNStatus::reasserting ||
               status == VPNStatus::disconnecting;
    };
    for (int polls = 0; comingUp() && polls < kIKEv2MaxPolls; ++polls) {
        clock_.sleepFor(a.token(), kPollInterval);
        status = vpn_.status(VPNType::ikev2);
    }
    if (status == VPNStatus::connected) {
        complete(a);
        return;
    }
    const auto failure = status == VPNStatus::disconnected ? vpn_.ikev2Failure() : std::nullopt;
    if (failure && !failure->reason.empty()) {
        // Refused outright (the password, or a certificate other than the line's): another try
        // would send the same password, which may lock the account at the server, or meet the same
        // certificate. The attempt ends here, with the server's refusal as its reason.
        if (netext::isRefusal(failure->kind)) {
            handleError(a,
                        std::make_exception_ptr(netext::VPNError(netext::VPNError::Code::configurationInvalid,
                                                                 failure->reason, failure->kind)),
                        std::nullopt);
            return;
        }
        // The service's word on why this try failed goes with the attempt's end, as OpenVPN's does.
        a.lastReason = std::make_exception_ptr(
            netext::VPNError(netext::VPNError::Code::connectionFailed, failure->reason, failure->kind));
    }
    postComplete(false, "");
    postListReset();
    a.step->next(false);
}

ConnectVPN::PollDecision ConnectVPN::pollDecision(const std::optional<OpenVPNMessageResponse>& reply) {
    using C = OpenVPNMessageResponse::Case;
    // No answer at all: a provider still starting answers "idle", so this one has ended or did not
    // answer within vpnd's wait.
    if (!reply) return PollDecision::fail;
    switch (reply->kind()) {
    case C::connecting: {
        const auto* c = reply->as<OpenVPNMessageResponse::Connecting>();
        if (c->count >= 4) return PollDecision::fail;
        if (c->step == tunnel::OpenVPNConnectState::done) return PollDecision::completeIfConnected;
        if (c->step == tunnel::OpenVPNConnectState::fail) return PollDecision::fail;
        return PollDecision::keepPolling;
    }
    case C::reassarting:
        return reply->as<OpenVPNMessageResponse::Reassarting>()->count >= 3 ? PollDecision::fail
                                                                            : PollDecision::keepPolling;
    case C::stop:
        return PollDecision::fail;
    case C::idle:
    case C::disconnected:
    case C::error:
    case C::connectInfo:
        return PollDecision::keepPolling;
    }
    return PollDecision::keepPolling;
}

void ConnectVPN::connectOpenVPN(Attempt& a) {
    enum class Outcome { complete, failed } outcome;
    try {
        vpn_.startVPN(VPNType::openVPN, a.token());
        int counter = 1;
        log("🔵 connecting: " + std::to_string(counter));
        for (;;) {
            clock_.sleepFor(a.token(), kPollInterval);
            trace::mark("status-request");
            const auto reply = vpn_.openVPNMessage(OpenVPNMessageRequest::status, a.token());
            trace::mark("status-reply");
            log(describe(reply));
            const auto decision = pollDecision(reply);
            if (decision == PollDecision::fail) {
                outcome = Outcome::failed;
                break;
            }
            if (decision == PollDecision::completeIfConnected &&
                vpn_.status(VPNType::openVPN) == VPNStatus::connected) {
                outcome = Outcome::complete;
                break;
            }
            if (counter == kMaxPolls) {
                outcome = vpn_.status(VPNType::openVPN) == VPNStatus::connected ? Outcome::complete
                                                                                : Outcome::failed;
                // openvpn goes on trying a server that never answers: this wait is the try's time-out.
                if (outcome == Outcome::failed)
                    a.lastReason = std::make_exception_ptr(netext::VPNError(
                        netext::VPNError::Code::connectionFailed,
                        "the server did not answer within " + std::to_string(kMaxPolls) + " polls",
                        netext::FailureKind::peerNotResponding));
                break;
            }
            ++counter;
            log("🔵 connecting: " + std::to_string(counter));
        }
    } catch (...) {
        const auto error = std::current_exception();
        log("🔵 " + describe(error));
        if (anotherUserConnected(error)) throw;
        if (isRefusedProfile(error)) return endRefusedProfile(a, error);
        if (!a.cancelled() && vpn_.status(VPNType::openVPN) == VPNStatus::connected) {
            complete(a);
            return;
        }
        if (const auto* e = as<netext::VPNError>(error); e && *e->what()) a.lastReason = error;
        postComplete(false, "");
        postListReset();
        a.step->next(false);
        return;
    }
    if (outcome == Outcome::complete)
        complete(a);
    else
        a.step->next(false);
}

void ConnectVPN::complete(Attempt& a) {
    // A cancelled attempt reports no line connected: the stop that cancelled it ends the line, and
    // a "connected" now would close that stop's popup and have the screen keep the address.
    if (a.cancelled()) throw Cancelled();
    std::string publicIP;
    if (a.type == VPNType::openVPN) {
        try {
            // Not bound to the attempt: its address is asked for once the tunnel is up.
            trace::mark("connectinfo-request");
            const auto reply = vpn_.openVPNMessage(OpenVPNMessageRequest::connectInfo, std::stop_token{});
            trace::mark("connectinfo-reply");
            if (reply)
                if (const auto* info = reply->as<OpenVPNMessageResponse::ConnectInfo>())
                    publicIP = info->info.publicIP;
        } catch (...) {
            // connected all the same; the address stays empty
        }
    } else if (a.connectInfo) {
        publicIP = a.connectInfo->publicIP;
    }
    if (a.cancelled()) throw Cancelled();
    trace::mark("complete");
    a.completed = a.service;
    a.completed->publicIP = publicIP;
    postComplete(true, publicIP);
    postStatus(ConnectVPNStatus::connected);
    postListReset();
    a.step->next(true);
}

void ConnectVPN::reset(Attempt& a) {
    if (a.type == VPNType::openVPN) {
        try {
            vpn_.openVPNMessage(OpenVPNMessageRequest::kill, a.token());
        } catch (...) {
            // The refusal may land while a status poll is in flight: the try failed, and the
            // provider's answer to the kill is where it shows.
            if (!isRefusedProfile(std::current_exception())) throw;
            return endRefusedProfile(a, std::current_exception());
        }
    }
    const bool marked = mark_.isSet();
    vpn_.disconnect();
    if (marked) api_.notifyTerminated(a.subID, APIVersion::v2, a.token()); // the mark stays set
    a.step->next(true);
}

// ---- failure ----

void ConnectVPN::fail(Attempt& a) {
    postComplete(false, "");
    const auto failur = a.step->failur();
    const auto message = a.step->failurMessage();
    std::optional<api::ErrorReportType> report;
    switch (failur) {
    case VPNStartFailState::failTerminate:
        report = a.service.publicIP.empty() ? api::ErrorReportType::serviceInfo(a.service)
                                            : api::ErrorReportType::terminateFail(message);
        break;
    case VPNStartFailState::failInfo:
        report = api::ErrorReportType::connectInfo();
        break;
    case VPNStartFailState::failReset:
        report =
            api::ErrorReportType::connectRetryMax(a.subID, std::string(apiType(a.type)), a.service.publicIP);
        break;
    case VPNStartFailState::none:
        break;
    }
    std::string failed = report ? std::string(report->errorMessage()) : std::string(rawValue(failur));
    if (a.lastReason) failed += " (last: " + describe(a.lastReason) + ")";
    warnFailed(a, failed);
    if (report) api_.sendErrorReport(*report, APIVersion::v1, a.token());
    if (mark_.isSet()) mark_.reportEnded(api_, a.subID, a.token());
    releaseStaticLine(a);
    // With the failed step goes vpnd's last reason for a failed try, when there was one.
    postStatus(ConnectVPNStatus::disconnected, {std::string(rawValue(failur)), a.lastReason});
    vpn_.removeVPN(a.type, a.token());
    a.step->setCurrent(VPNStartState::done);
}

ConnectVPN::ErrorHandling ConnectVPN::classify(const std::exception_ptr& error) {
    using K = ErrorHandling::Kind;
    if (const auto* e = as<api::APIClientError>(error); e && e->is(api::APIClientError::Case::unauthorized))
        return {K::report, "Token Invaild", "Login Token Invaild"};
    if (const auto* e = as<IKEv2Error>(error); e && e->errorCase() == IKEv2Error::Case::timeout)
        return {K::report, "Connect Profile", "Profile Resd Timeout"};
    if (const auto* e = as<tunnel::OpenVPNError>(error);
        e && e->errorCase() == tunnel::OpenVPNError::Case::timeout)
        return {K::report, "Connect Profile", "Profile Resd Timeout"};
    if (const auto* e = as<VPNConnectError>(error);
        e && e->errorCase() == VPNConnectError::Case::notFoundConnectInfo)
        return {K::report, "Connect Info", "Connect Info is null"};
    if (as<Cancelled>(error)) return {K::quiet, {}, {}};
    if (anotherUserConnected(error)) return {K::quiet, {}, {}};
    if (const auto* e = as<api::TransportError>(error);
        e && e->code() == api::TransportError::Code::cancelled)
        return {K::quiet, {}, {}};
    if (const auto* e = as<IKEv2Error>(error))
        return {e->errorCase() == IKEv2Error::Case::failSaveProfile ? K::profileDenied : K::quiet, {}, {}};
    const auto d = describeError(error);
    if (d.domain == vpnErrorDomain &&
        d.code == static_cast<long>(netext::VPNError::Code::configurationReadWriteFailed))
        return {K::profileDenied, {}, {}};
    return {K::report, vpnErrorDomain, "code:" + std::to_string(d.code) + " " + d.description};
}

void ConnectVPN::handleFailure(Attempt& a, const std::exception_ptr& error) {
    const auto handling = classify(error);
    switch (handling.kind) {
    case ErrorHandling::Kind::report:
        handleError(a, error, handling);
        break;
    case ErrorHandling::Kind::quiet:
        handleError(a, error, std::nullopt);
        break;
    case ErrorHandling::Kind::profileDenied:
        endProfileDenied(a, error);
        break;
    }
}

void ConnectVPN::handleError(Attempt& a, const std::exception_ptr& error,
                             const std::optional<ErrorHandling>& report) {
    log(describe(error));
    if (leftConnected(a)) {
        a.step->setCurrent(VPNStartState::done);
        return;
    }
    warnFailed(a, report ? report->errorType + ": " + report->errorMessage : describe(error));
    a.step->setCurrent(VPNStartState::done);
    // The clean-up runs to its end also when the attempt was cancelled: that is its purpose.
    const std::stop_token never;
    try {
        vpn_.removeVPN(a.type, never);
        if (mark_.isSet()) mark_.reportEnded(api_, a.subID, never);
        releaseStaticLine(a);
        if (report)
            api_.sendErrorReport(report->errorType, report->errorMessage, a.service,
                                 std::string(apiType(a.type)), a.subID, APIVersion::v1, never);
    } catch (...) {
        logger_.write(log::Level::warning, "VPNModule", "Connect",
                      "cleaning up after " + a.subID + " failed: " + describe(std::current_exception()));
    }
    postStatus(ConnectVPNStatus::disconnected, {std::nullopt, error});
    postComplete(false, "");
}

void ConnectVPN::endRefusedProfile(Attempt& a, const std::exception_ptr& error) {
    // The attempt ends here: no restart of the provider, no further call for this line, no error
    // report (the server's own profile is at fault).
    logger_.write(log::Level::warning, "VPNModule", "OpenVPN", describe(error));
    handleError(a, error, std::nullopt);
}

void ConnectVPN::endProfileDenied(Attempt& a, const std::exception_ptr& error) {
    if (mark_.isSet()) {
        try {
            mark_.reportEnded(api_, a.subID, a.token());
        } catch (...) {
            // The mark stays for the screens' own disconnect; the attempt still ends here.
            log(describe(std::current_exception()));
        }
    }
    postComplete(false, "");
    try {
        clock_.sleepFor(a.token(), kDeniedPause);
    } catch (const Cancelled&) {
        return;
    }
    a.step->setCurrent(VPNStartState::done);
    postStatus(ConnectVPNStatus::disconnected, {std::nullopt, error});
}

// ---- notices and log ----

void ConnectVPN::postStatus(ConnectVPNStatus status, ConnectFailure failure) {
    notices_.connectVPNStatus(status, std::move(failure));
}

void ConnectVPN::postComplete(bool success, const std::string& publicIP) {
    notices_.completeVPN(success, publicIP);
}

void ConnectVPN::postListReset() {
    notices_.listReset();
}

// The member sees only that the connect failed; the reason stays here, in the local log.
void ConnectVPN::warnFailed(const Attempt& a, const std::string& reason) {
    logger_.write(log::Level::warning, "VPNModule", "Connect",
                  "connecting " + a.subID + " by " + std::string(apiType(a.type)) + " failed: " + reason);
}

void ConnectVPN::log(const std::string& message) {
    if (vpn_.isDebugMode()) logger_.write(log::Level::debug, "VPNModule", "OpenVPN", "[Log] " + message);
}

} // namespace vorka::vpncontrol
