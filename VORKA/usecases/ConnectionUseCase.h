#pragma once

#include "api/models/ServiceModel.h"
#include "platform/clock/Clock.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/VPNType.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::api {
class APIManager;
}
namespace vorka::notify {
class NotificationCenter;
}
namespace vorka::vpncontrol {
class VPNManager;
}

namespace vorka::app {

class KeyChainManager;

// The VPN flows the screens start: the connect button's (connect the shown line, switch to it from
// another, or disconnect, with the line check and the member's questions on the way), disconnect,
// reset the VPN configuration, and the plain stop of a sign-out, the shortcut or a dead tunnel.
// Blocking calls for a flow's thread, never the UI thread; what the member sees goes to the Output
// in order, and the VPN notices (completeVPN, listReset, listRefresh) as calls to ConnectNotices.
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
        // Asks the member and blocks until the answer, which comes to the flow whatever became of
        // the screen. A question that goes unanswered (another popup took its place) or a stop
        // counts as no.
        virtual bool ask(std::stop_token token, Question question, const std::string& line) = 0;
        // The shown line as the check got it from the server.
        virtual void lineChecked(const api::ServiceModel& line) = 0;
    };

    struct Dependencies {
        vpncontrol::VPNManager* vpn = nullptr;
        api::APIManager* api = nullptr;
        KeyChainManager* keychain = nullptr;
        vpncontrol::ConnectNotices* notices = nullptr;
        Clock* clock = nullptr;
        std::shared_ptr<Output> output; // none where only stop() is called
        // The app's one connect attempt, which every stop cancels; none before anything connected.
        std::shared_ptr<vpncontrol::ConnectVPN> attempt;
    };

    explicit ConnectionUseCase(Dependencies dependencies);

    static constexpr auto sysexWait = std::chrono::milliseconds(500);
    static constexpr auto switchSysexWait = std::chrono::seconds(1);
    static constexpr auto terminatedDelay = std::chrono::seconds(2);
    static constexpr auto listResetDelay = std::chrono::milliseconds(200);

    vpncontrol::ConnectVPN& attempt() const { return *attempt_; }

    // The shown line, as the flows read it when they need it; from any thread.
    void setLine(std::string subID);
    void setService(std::optional<api::ServiceModel> service);

    // What the connect button does, from the shown line and the line running at the press (none
    // when nothing runs; running without a known line: `runningLine` none, `running` true).
    enum class Action { connect, askSwitch, disconnect };
    static Action decide(const std::string& shown, bool running,
                         const std::optional<std::string>& runningLine);
    // The connect button's flow: the decision, then for a connect or a switch the line check and the
    // questions, then the flow itself with the protocol taken at the press. `cancelsAtPress`: the
    // attempt's cancel count at the press (pressCount()); a stop since then starts nothing.
    void press(std::stop_token token, vpncontrol::VPNType type, bool running,
               const std::optional<std::string>& runningLine, std::optional<std::uint64_t> cancelsAtPress);
    // What press() takes as `cancelsAtPress`, read at the press.
    std::optional<std::uint64_t> pressCount() const;

    // The check before a connect or a switch: the shown line as the server has it now, which
    // becomes the shown line. On failure the line as last shown (none before any). `fetched`
    // tells which.
    struct CheckedLine {
        std::optional<api::ServiceModel> line;
        bool fetched = false;
        // The server says another device uses the line.
        bool inUseElsewhere() const {
            return line && line->connectType == api::ServiceConnectType::connected;
        }
    };
    CheckedLine checkLine(std::stop_token token);

    // Connects the shown line, the attempt running on this thread until it has ended (a stop cancels
    // it); nothing when a stop came after `cancelsAtPress`.
    void connect(std::stop_token token, vpncontrol::VPNType type, const api::ServiceModel& service,
                 std::optional<std::uint64_t> cancelsAtPress = std::nullopt);
    // Ends the current connection (the connected line keeps running when the tunnel side is not
    // active) and connects the shown line as the check got it, running that attempt here.
    void switchLine(std::stop_token token, vpncontrol::VPNType type,
                    const std::optional<api::ServiceModel>& service,
                    std::optional<std::uint64_t> cancelsAtPress = std::nullopt);
    // Ends the current connection: a marked line reported terminated, the hand-off cleaned up,
    // completeVPN false and, a moment later, listReset with the popup hidden.
    void disconnect(std::stop_token token);
    // Removes every VPN profile, reports the marked line `subID`, asks the VPN service to stop.
    void reset(std::stop_token token, const std::optional<std::string>& subID);
    // Every stop of the line ends here: the running connect attempt is cancelled and has ended before
    // both VPN kinds stop, so that it neither reads the stop as a failed try and starts the line
    // again nor reports it connected. `takeToken`: then takes over a token the provider refreshed.
    void stop(bool takeToken);
    // Cancels the running connect attempt and waits for its end, leaving a connected line as it is
    // (a sign-out by a refused token, the app quitting).
    void endAttempt();

private:
    std::string lineID() const;
    std::optional<api::ServiceModel> serviceNow() const;
    std::string endedLine() const;
    void show(Output::Popup popup) { output_->show(popup); }
    void postComplete();
    void postListReset();
    bool reconnect(std::stop_token token, const std::string& ended, vpncontrol::VPNType type,
                   const std::optional<api::ServiceModel>& service, std::optional<std::uint64_t> cancels);
    void terminateIfNeeded(std::stop_token token);
    void stopLine();
    void stopAfterFailure(std::stop_token token, const std::string& ended);
    void failConnectCleanup(std::stop_token token);

    vpncontrol::VPNManager& vpn_;
    api::APIManager& api_;
    KeyChainManager& keychain_;
    vpncontrol::ConnectNotices& notices_;
    Clock& clock_;
    std::shared_ptr<Output> output_;
    std::shared_ptr<vpncontrol::ConnectVPN> attempt_;

    mutable std::mutex mutex_;
    std::string subID_;
    std::optional<api::ServiceModel> service_;
};

} // namespace vorka::app
