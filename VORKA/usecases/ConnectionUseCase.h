#pragma once

#include "api/models/ServiceModel.h"
#include "platform/clock/Clock.h"
#include "platform/work/Executor.h"
#include "vpncontrol/ChangingLineMark.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/VPNType.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class CoreDataManager;
class KeyChainManager;

// The steps of the VPN flows: the check of a line before a connect or a switch, the connect, the
// switch and the disconnect (which of them a press runs, and the member's questions between them,
// are the connection state's), reset the VPN configuration, and the plain stop of a sign-out, the
// shortcut or a dead tunnel. Blocking calls for a worker thread, never the UI thread; what the member
// sees goes to the Output in order, and the VPN notices (completeVPN, listReset, listRefresh) as
// calls to ConnectNotices. Holds no line of its own: each step is given the line it works on.
class ConnectionUseCase {
public:
    // What the flows show; called on the flow's thread.
    class Output {
    public:
        enum class Popup { hidden, disconnect, launchSysex, failConnect, resetComplete, resetFail };
        virtual ~Output() = default;
        virtual void show(Popup popup) = 0;
        // A refused token: the member signs in again.
        virtual void signOut() = 0;
        // The line being ended gives up its address (a marked line about to be reported).
        virtual void addressReleased() = 0;

        enum class Question {
            switchLine,     // another line (`line`) is connected: switch to the shown one?
            inUseElsewhere, // another device uses the shown line: connect all the same?
        };
        // Puts the question up; `answer` is called once with the member's answer, whatever became
        // of the screen: no when the popup went unanswered (another took its place). Never blocks.
        virtual void ask(Question question, const std::string& line, std::function<void(bool)> answer) = 0;
        // The shown line as the check got it from the server.
        virtual void lineChecked(const api::ServiceModel& line) = 0;
    };

    struct Dependencies {
        vpncontrol::VPNManager* vpn = nullptr;
        api::APIManager* api = nullptr;
        KeyChainManager* keychain = nullptr;
        // Keeps the line that came up with the address it got (the line in use after a restart).
        CoreDataManager* store = nullptr;
        vpncontrol::ConnectNotices* notices = nullptr;
        Clock* clock = nullptr;
        // Where a stopped flow's report deadline waits.
        work::Executor* pool = nullptr;
        std::shared_ptr<Output> output; // none where only stop() is called
        // The app's one connect attempt, which every stop cancels; none before anything connected.
        std::shared_ptr<vpncontrol::ConnectVPN> attempt;
    };

    explicit ConnectionUseCase(Dependencies dependencies);

    static constexpr auto sysexWait = std::chrono::milliseconds(500);
    static constexpr auto switchSysexWait = std::chrono::seconds(1);
    static constexpr auto terminatedDelay = std::chrono::seconds(2);
    static constexpr auto listResetDelay = std::chrono::milliseconds(200);
    // The longest a stopped flow's report of its ended line may hold a quit.
    static constexpr auto lastReportDeadline = std::chrono::seconds(10);

    vpncontrol::ConnectVPN& attempt() const { return *attempt_; }

    // What a connect or a switch takes as `cancelsAtPress`, read at the press: a stop since then
    // starts nothing.
    std::optional<std::uint64_t> pressCount() const;
    // A stop has come since the count `cancels` was read (none: nothing to compare).
    bool stoppedSince(std::optional<std::uint64_t> cancels) const;

    // The check before a connect or a switch: the line `subID` as the server has it now. On failure
    // `shown`, the line as the screen last showed it (none before any). `fetched` tells which. A line
    // this device's mark still names is reported ended again first.
    struct CheckedLine {
        std::optional<api::ServiceModel> line;
        bool fetched = false;
        // The line is still marked as this device's: the check has reported its end again.
        bool own = false;
        // The server says another device uses the line, and it is not this device's own.
        bool inUseElsewhere() const {
            return !own && line && line->connectType == api::ServiceConnectType::connected;
        }
    };
    CheckedLine checkLine(std::stop_token token, const std::string& subID,
                          const std::optional<api::ServiceModel>& shown);

    // Connects the line `subID` as `service` has it, the attempt running on this thread until it has
    // ended (a stop cancels it); nothing when a stop came after `cancelsAtPress`.
    void connect(std::stop_token token, vpncontrol::VPNType type, const std::string& subID,
                 const api::ServiceModel& service,
                 std::optional<std::uint64_t> cancelsAtPress = std::nullopt);
    // Ends the current connection (the connected line keeps running when the tunnel side is not
    // active) and connects the line `subID` as the check got it, running that attempt here.
    void switchLine(std::stop_token token, vpncontrol::VPNType type, const std::string& subID,
                    const std::optional<api::ServiceModel>& service,
                    std::optional<std::uint64_t> cancelsAtPress = std::nullopt);
    // Ends the current connection: a marked line reported terminated (in the name of `subID` when
    // the connection does not know its line), the hand-off cleaned up, completeVPN false and, a
    // moment later, listReset with the popup hidden.
    void disconnect(std::stop_token token, const std::string& subID);
    // Removes every VPN profile, reports the marked line `subID`, asks the VPN service to stop.
    void reset(std::stop_token token, const std::optional<std::string>& subID);
    // The plain stop (the sign-outs, the shortcut, a dead tunnel): the line ended as every stop
    // ends it (below), a marked line reported without the detail's wait; a failed report is logged
    // and keeps the mark. `takeToken`: then takes over a token the provider refreshed.
    void stop(bool takeToken);
    // Cancels the running connect attempt and waits for its end, leaving a line vpnd reports
    // connected as it is, unreported (a sign-out by a refused token, the app quitting).
    void endAttempt();

private:
    std::optional<std::string> endedLine(const std::optional<std::string>& subID) const;
    void show(Output::Popup popup) { output_->show(popup); }
    void postComplete();
    void postListReset();
    bool reconnect(std::stop_token token, vpncontrol::VPNType type, const std::string& subID,
                   const std::optional<api::ServiceModel>& service, std::optional<std::uint64_t> cancels);
    void terminateIfNeeded(std::stop_token token, const std::string& subID);
    void cancelAttempt(vpncontrol::ConnectVPN::WhenConnected whenConnected);
    // Every end of the line runs here: the running connect attempt is cancelled and has ended before
    // the tunnels stop (`stopTunnels`, none: both VPN kinds stop), so that it neither reads the stop
    // as a failed try and starts the line again nor reports it connected; then a marked line
    // (`ended`, the line that ran) is reported to the server, once, after `pause`. `lastTry`: no
    // pause, and a failed report is logged and the mark goes all the same. A stop in the pause ends
    // the pause, not the report. Throws the failure of the stop or, unless the last try, of the report.
    void endLine(std::stop_token token, const std::optional<std::string>& ended, Clock::Duration pause = {},
                 bool lastTry = false, const std::function<void()>& stopTunnels = {});
    void stopAfterFailure(std::stop_token token, const std::optional<std::string>& ended);
    void failConnectCleanup(std::stop_token token);
    // Runs the attempt on this thread to its end; a line that came up with an address is kept.
    void runAttempt(std::stop_token token, vpncontrol::VPNType type, const std::string& subID,
                    const api::ServiceModel& service, std::optional<crypto::Bytes> key,
                    std::optional<std::uint64_t> cancels);

    vpncontrol::VPNManager& vpn_;
    vpncontrol::ChangingLineMark mark_{vpn_};
    api::APIManager& api_;
    KeyChainManager& keychain_;
    CoreDataManager& store_;
    vpncontrol::ConnectNotices& notices_;
    Clock& clock_;
    work::Executor& pool_;
    std::shared_ptr<Output> output_;
    std::shared_ptr<vpncontrol::ConnectVPN> attempt_;
};

} // namespace vorka::app
