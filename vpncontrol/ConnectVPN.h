#pragma once

#include "api/models/ConnectModel.h"
#include "api/models/ServiceModel.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Clock.h"
#include "platform/crypto/CryptionManager.h"
#include "platform/log/Log.h"
#include "platform/work/Executor.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "vpncontrol/ChangingLineMark.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/UnreportedEnds.h"
#include "vpncontrol/VPNManager.h"
#include "vpncontrol/VPNStartStep.h"
#include "vpncontrol/VPNType.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::vpncontrol {

// The connect attempt of one line, owned by its detail screen: stop what runs, have the server
// release the line and hand out its connection data, save the VPN profile, start it and watch
// it, with the notices of each outcome and the error reports to the server. One attempt runs
// at a time, on the caller's thread (runHere) or as a piece of work on an executor (start()).
class ConnectVPN {
public:
    struct Dependencies {
        // Required: a null one throws std::invalid_argument naming it.
        VPNManager* vpnManager = nullptr;
        api::APIManager* apiManager = nullptr;
        ConnectNotices* notices = nullptr;
        // Null: the system clock and the process log.
        Clock* clock = nullptr;
        log::Logger* logger = nullptr;
        // The device identifier the server knows this machine by; empty: the hardware address.
        std::function<std::optional<std::string>()> deviceIdentifier;
    };

    explicit ConnectVPN(Dependencies dependencies);
    // Cancels the running attempt and waits for it.
    ~ConnectVPN();
    ConnectVPN(const ConnectVPN&) = delete;
    ConnectVPN& operator=(const ConnectVPN&) = delete;

    // Cancels the running attempt and starts a new one on `executor`, which begins once the old one
    // has ended; returns at once. cryptionKey: the raw key of the token hand-off (OpenVPN), none for
    // IKEv2.
    void start(work::Executor& executor, VPNType type, std::string subID, api::ServiceModel service,
               std::optional<crypto::Bytes> cryptionKey);
    // As start(), on the calling thread: returns once the attempt has ended. A stop of `token`
    // cancels it, as cancel() does. With `unlessCancelledAfter`: nothing runs when cancel() has
    // been called since cancels() read that count (a stop that came while nothing ran yet).
    // Gives the line as it came up, with the address its completion reported (empty when none was
    // learnt); none when it did not come up.
    std::optional<api::ServiceModel>
    runHere(VPNType type, std::string subID, api::ServiceModel service,
            std::optional<crypto::Bytes> cryptionKey, std::stop_token token,
            std::optional<std::uint64_t> unlessCancelledAfter = std::nullopt);
    // What a cancelled attempt does with a line vpnd reports connected: stops it with everything
    // else it started (the member's cancel, every stop of the line), or leaves it up and unreported,
    // the attempt then counting as completed (the app quitting, a sign-out by a refused token).
    enum class WhenConnected { stop, keep };
    // Cancels the running attempt. A keep never undoes a stop that came first.
    void cancel(WhenConnected whenConnected = WhenConnected::stop);
    // How many times cancel() has been called.
    std::uint64_t cancels() const;
    // Blocks until no attempt runs.
    void wait();
    // The step record of the latest attempt (each attempt has its own); null before the first.
    std::shared_ptr<const VPNStartStep> step() const;

    // How the error handling treats an error thrown by a state, first match wins.
    struct ErrorHandling {
        enum class Kind { report, quiet, profileDenied } kind;
        std::string errorType; // report only
        std::string errorMessage;
    };
    static ErrorHandling classify(const std::exception_ptr& error);

    // What one answer to "status" means while the tunnel comes up.
    enum class PollDecision { fail, completeIfConnected, keepPolling };
    static PollDecision pollDecision(const std::optional<tunnel::OpenVPNMessageResponse>& reply);

    static constexpr auto kPollInterval = std::chrono::seconds(1);
    static constexpr int kMaxPolls = 30;
    // An IKEv2 try's wait after the start's pause: the service's own bound on a server that
    // answers, with the hand-over of its DNS servers.
    static constexpr int kIKEv2MaxPolls = 15;
    static constexpr auto kDeniedPause = std::chrono::milliseconds(200);
    // The longest the unanswered report of the member's last changing line holds their connect of
    // another line back; its tries meanwhile pause kLastEndFirstPause, then twice as long each time.
    static constexpr auto kLastEndHold = std::chrono::seconds(10);
    static constexpr auto kLastEndFirstPause = std::chrono::seconds(1);

    // The ended lines whose reports go on in the background.
    const UnreportedEnds& unreported() const { return unreported_; }

private:
    struct Attempt;

    Attempt* add(VPNType type, std::string subID, api::ServiceModel service,
                 std::optional<crypto::Bytes> cryptionKey);
    void finish(Attempt& a);
    void run(Attempt& a);
    // False when the attempt ends at once, without notice.
    bool runState(Attempt& a, VPNStartState state);
    void terminate(Attempt& a);
    void info(Attempt& a);
    void connect(Attempt& a);
    void connectOpenVPN(Attempt& a);
    void complete(Attempt& a);
    void reset(Attempt& a);
    void fail(Attempt& a);
    void handleFailure(Attempt& a, const std::exception_ptr& error);
    void handleError(Attempt& a, const std::exception_ptr& error, const std::optional<ErrorHandling>& report);
    void endProfileDenied(Attempt& a, const std::exception_ptr& error);
    // The provider refused the server's profile, whichever step heard it: the attempt ends quietly.
    void endRefusedProfile(Attempt& a, const std::exception_ptr& error);
    // The end of a cancelled attempt that did not end through the error handling.
    void endCancelled(Attempt& a);
    // A cancel that keeps a connected line met one: the attempt counts as completed, nothing stops.
    bool leftConnected(Attempt& a);
    // A marked line's end told to the server, whatever ended the attempt; a failed report keeps the mark.
    void reportMarkedLine(Attempt& a);
    // The end of the line the mark still names, reported before the attempt takes another; held at
    // most kLastEndHold, then left to the background reports.
    void reportLastEnd(Attempt& a, const std::string& waiting);
    // A static line's connect call went out and the attempt failed: the service holds the line as
    // this device's until it hears of the end, which for a static line is the terminate call.
    void releaseStaticLine(Attempt& a);

    void postStatus(ConnectVPNStatus status, ConnectFailure failure = {});
    void postComplete(bool success, const std::string& publicIP);
    void postListReset();
    void warnFailed(const Attempt& a, const std::string& reason);
    void log(const std::string& message);

    VPNManager& vpn_;
    api::APIManager& api_;
    ChangingLineMark mark_{vpn_};
    ConnectNotices& notices_;
    Clock& clock_;
    log::Logger& logger_;
    std::function<std::optional<std::string>()> deviceIdentifier_;
    UnreportedEnds unreported_{vpn_, api_, clock_, logger_};

    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Attempt>> attempts_; // the last one is the running one
    std::uint64_t cancels_ = 0;
    // Hears the app's cancel of the running attempt.
    struct CancelListener final : ConnectNotices::Listener {
        explicit CancelListener(ConnectVPN& owner) : owner(owner) {}
        void connectVPNCancel() override;
        ConnectVPN& owner;
    };
    CancelListener cancelListener_{*this};
    notify::Observation cancelObservation_; // last: dropped first
};

} // namespace vorka::vpncontrol
