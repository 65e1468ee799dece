#pragma once

#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/app/WorkPool.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/VPNManager.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorka::app {

class NotificationBridge;

// The app's one view of the connection, outliving every screen, and the one place where a press
// becomes a connect, a switch or a disconnect. Moved only by events on the GUI thread: vpnd's status
// (the status model), the line the VPN manager runs (its current-VPN notice), the address an
// attempt reported on its completion, a press, a press's step reported back, the member's answer
// and a stop. Its blocking steps run on the work pool; no thread waits for the member. Screens read
// it rather than keep their own copies. Lives on the GUI thread.
class ConnectionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString lineID READ lineIDText NOTIFY changed)

public:
    using Date = std::chrono::system_clock::time_point;

    // The connection as the member sees it. checking: the pressed line asked of the server before a
    // connect or switch; asking: a question waits for the member's answer; connecting, switching: the
    // attempt of a press runs (or, without one, vpnd says the tunnel is on its way up), or a connect
    // press waits for a cancelled one to end; connected: the tunnel is up by vpnd's word;
    // disconnecting: a disconnect runs, or vpnd says the tunnel goes down.
    enum State { Off, Checking, Asking, Connecting, Switching, Connected, Disconnecting };
    Q_ENUM(State)

    // The pressing screen's side of a press: its blocking steps, run on the work pool through start(),
    // and its questions, put up on the GUI thread.
    class Steps {
    public:
        enum class Question {
            switchLine,     // another line (`line`) is connected: switch to the pressed one?
            inUseElsewhere, // another device uses the pressed line: connect all the same?
        };
        struct Checked {
            bool hasLine = false; // the server's or, failing that, the line as shown
            bool inUseElsewhere = false;
        };
        virtual ~Steps() = default;
        // Runs one step off the GUI thread, to its end also when the screen has gone.
        virtual std::shared_ptr<WorkPool::Job> start(std::function<void(std::stop_token)> step) = 0;
        virtual Checked check(std::stop_token token) = 0;
        // Puts the question up; `answer` is called once, on the GUI thread: no when the popup went
        // unanswered (another took its place).
        virtual void ask(Question question, const std::string& line, std::function<void(bool)> answer) = 0;
        // Each runs until the attempt it starts has ended.
        virtual void connect(std::stop_token token) = 0;
        virtual void switchLine(std::stop_token token) = 0;
        virtual void disconnect(std::stop_token token) = 0;
    };
    // What a press became. wait: a connect or switch the member cancelled is still ending; the press
    // is taken up once it has ended.
    enum class Action { none, connect, askSwitch, disconnect, wait };

    ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, QObject* parent = nullptr);
    ~ConnectionState() override;

    // Takes the manager's current VPN as it is now and each change of it from now on; a manager
    // followed before is heard no more, and may go before or after the state.
    void follow(vpncontrol::VPNManager& vpn);

    netext::VPNStatus status() const { return status_.status(); }
    // The VPN manager's current VPN as last pushed, whether or not vpnd reports it running.
    const std::optional<vpncontrol::CurrentVPN>& current() const { return current_; }
    // A tunnel runs (is on its way up, up, or going down) by vpnd's word, for a current VPN.
    bool isRunning() const { return current_ && netext::isActive(status()); }
    // The line of the running tunnel; none when nothing runs or its line is not known.
    std::optional<std::string> lineID() const { return isRunning() ? current_->subID : std::nullopt; }
    bool isConnected() const { return lineID() && status() == netext::VPNStatus::connected; }
    // When the connected tunnel came up; none while it is not connected.
    std::optional<Date> connectedSince() const;
    // The address the running line's attempt reported on its completion; empty when none did or
    // the line is no longer current.
    const std::string& publicIP() const { return publicIP_; }
    // The one source of the address the line `line` got from a connection, which then stands for
    // the line's own: the reported one while it is the running line; the empty text from its giving
    // the address up (a marked line about to be reported ended) until the next completion; none
    // otherwise.
    std::optional<std::string> addressOf(const std::string& line) const;
    void releaseAddress(const std::string& line);

    // The app's one connect attempt: every connect and switch runs on it, and every stop cancels it
    // and waits for its end. Made for a VPN manager by the first screen that connects through it
    // (`made`: what the attempt uses besides the manager and the notices); none before.
    std::shared_ptr<vpncontrol::ConnectVPN> attempt() const { return attempt_; }
    std::shared_ptr<vpncontrol::ConnectVPN> attempt(vpncontrol::ConnectVPN::Dependencies made);

    State state() const { return state_; }
    // The line of the connect or switch pressed, from the press until it has ended, also while the
    // press waits; none otherwise.
    std::optional<std::string> pressedLine() const;
    // The line whose press waits for a cancelled connect or switch to end; none otherwise.
    std::optional<std::string> waitingLine() const;
    // The line's buttons offer to end it: it runs, and not as what is left of a cancelled connect.
    bool runs(const std::string& line) const;

    // The connect button of the line `shown`: a disconnect when it runs (or a line not known yet
    // runs), the switch question when another runs, else the check and the connect. Nothing while a
    // check, a question or a disconnect is under way, nor while a press's connect runs that vpnd does
    // not report yet. While a cancelled connect or switch ends, the press waits for that end and is
    // then taken as it would be then (a later press takes its place; a stop drops it).
    Action press(const std::string& shown, std::shared_ptr<Steps> steps);
    // A disconnect button: ends what runs, or only the line `only` when it runs; false when nothing
    // was ended.
    bool pressDisconnect(std::shared_ptr<Steps> steps, const std::optional<std::string>& only = std::nullopt);
    // Every other stop (a sign-out, the shortcut, quitting, a dead tunnel), before the caller ends
    // the attempt and the line: the press under way ends here, a pending question counting as no
    // and a check stopped; a disconnect under way runs on.
    void stop();

signals:
    void stateChanged();
    // Every status report of vpnd.
    void statusChanged();
    // An attempt's completion (completeVPN), after the state took it in.
    void completed(bool connected);
    // Any input: a status report, a current VPN, an attempt's completion, a press's step, an
    // address given up.
    void changed();

private:
    // cancelled: the member cancelled the connect or switch, whose step still ends.
    enum class Phase { none, checking, asking, connecting, switching, cancelled, disconnecting };
    // The press under way; a step or an answer of an earlier one is dropped.
    struct Press {
        std::uint64_t id = 0;
        Phase phase = Phase::none;
        std::string line;
        bool switching = false;
        std::optional<Steps::Question> question;
        std::shared_ptr<Steps> steps;
        std::shared_ptr<WorkPool::Job> job;
    };

    // A press that waits for the cancelled step's end.
    struct Waiting {
        std::string line;
        std::shared_ptr<Steps> steps;
    };

    void take(std::optional<vpncontrol::CurrentVPN> current);
    void cancelled();
    void drop();
    void begin(Phase phase, const std::string& line, std::shared_ptr<Steps> steps);
    void check();
    void ask(Steps::Question question, const std::string& line);
    void checked(std::uint64_t id, Steps::Checked result);
    void answered(std::uint64_t id, Steps::Question question, bool yes);
    void proceed();
    void ended(std::uint64_t id);
    void end();
    // Runs `step` through the press's steps; its end comes back as an event.
    void run(std::function<void(Steps&, std::stop_token)> step);
    // Hands an event from any thread to the state on the GUI thread; dropped once the state has gone.
    using Poster = std::function<void(std::function<void(ConnectionState&)>)>;
    Poster poster() const;
    State settled() const;
    void setState(State state);
    void settle() { setState(settled()); }

    QString lineIDText() const;

    struct Inbox;
    VPNStatusModel& status_;
    std::shared_ptr<Inbox> inbox_;
    std::optional<vpncontrol::CurrentVPN> current_;
    std::string publicIP_;
    std::optional<std::string> released_;
    Press press_;
    std::optional<Waiting> waiting_;
    std::uint64_t presses_ = 0;
    State state_ = Off;
    NotificationBridge& bridge_;
    std::shared_ptr<vpncontrol::ConnectVPN> attempt_;
    vpncontrol::VPNManager* attemptVPN_ = nullptr;
    vpncontrol::VPNManager* followed_ = nullptr; // knows whose changing line runs
};

} // namespace vorka::app
