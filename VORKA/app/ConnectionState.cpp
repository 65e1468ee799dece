#include "VORKA/app/ConnectionState.h"

#include "VORKA/app/NotificationBridge.h"
#include "platform/clock/Trace.h"
#include "platform/process/Required.h"
#include "vpncontrol/ChangingLineMark.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace vorka::app {

// Where the followed manager's notices arrive from its threads: only the last followed one's reach
// the state, and none once the state has gone.
struct ConnectionState::Inbox {
    std::mutex mutex;
    ConnectionState* state = nullptr;
    std::uint64_t following = 0;
};

ConnectionState::ConnectionState(VPNStatusModel& status, NotificationBridge& bridge, QObject* parent)
    : QObject(parent), status_(status), inbox_(std::make_shared<Inbox>()), bridge_(bridge) {
    inbox_->state = this;
    connect(&status_, &VPNStatusModel::statusChanged, this, [this] {
        emit statusChanged();
        settle();
        emit changed();
    });
    connect(&bridge, &NotificationBridge::completeVPN, this, [this](bool connected, const QString& publicIP) {
        publicIP_ = connected ? publicIP.toStdString() : std::string();
        released_.reset();
        emit changed();
        emit completed(connected);
    });
    connect(&bridge, &NotificationBridge::connectCancel, this, &ConnectionState::cancelled);
}

ConnectionState::~ConnectionState() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->state = nullptr;
    }
    drop();
}

namespace {
// Calls `send` when the step ends, however it ends.
struct Reported {
    std::function<void()> send;
    ~Reported() { send(); }
};
} // namespace

void ConnectionState::follow(vpncontrol::VPNManager& vpn) {
    std::uint64_t following;
    {
        std::lock_guard lock(inbox_->mutex);
        following = ++inbox_->following;
    }
    // The manager's threads hand over in order; a notice still queued when the state goes is dropped.
    followed_ = &vpn;
    vpn.setCurrentListener([inbox = std::weak_ptr<Inbox>(inbox_),
                            following](const std::optional<vpncontrol::CurrentVPN>& current) {
        const auto held = inbox.lock();
        if (!held) return;
        std::lock_guard lock(held->mutex);
        if (!held->state || held->following != following) return;
        ConnectionState* state = held->state;
        QMetaObject::invokeMethod(
            state, [state, current] { state->take(current); }, Qt::QueuedConnection);
    });
    take(vpn.current());
}

void ConnectionState::take(std::optional<vpncontrol::CurrentVPN> current) {
    const auto line = [](const std::optional<vpncontrol::CurrentVPN>& c) {
        return c ? c->subID : std::nullopt;
    };
    // An address belongs to the line it was reported for.
    if (line(current) != line(current_)) publicIP_.clear();
    current_ = std::move(current);
    settle();
    emit changed();
}

std::optional<std::string> ConnectionState::addressOf(const std::string& line) const {
    if (released_ == line) return std::string();
    if (lineID() == line && !publicIP_.empty()) return publicIP_;
    return std::nullopt;
}

void ConnectionState::releaseAddress(const std::string& line) {
    if (lineID() == line) publicIP_.clear();
    released_ = line;
    emit changed();
}

std::optional<ConnectionState::Date> ConnectionState::connectedSince() const {
    if (!isConnected()) return std::nullopt;
    if (const auto since = status_.connectedDate()) return since;
    return current_->startDate;
}

std::shared_ptr<vpncontrol::ConnectVPN> ConnectionState::attempt(vpncontrol::ConnectVPN::Dependencies made) {
    process::required(made.vpnManager, "ConnectionState's attempt", "VPN manager");
    if (attempt_ && attemptVPN_ == made.vpnManager) return attempt_;
    attemptVPN_ = made.vpnManager;
    made.notices = &bridge_.notices();
    attempt_ = std::make_shared<vpncontrol::ConnectVPN>(std::move(made));
    return attempt_;
}

// ---- the state ----

ConnectionState::State ConnectionState::settled() const {
    // The press was taken: it shows as the connect it will be while the cancelled one still ends.
    if (waiting_) return Connecting;
    switch (press_.phase) {
    case Phase::checking:
        return Checking;
    case Phase::asking:
        return Asking;
    case Phase::disconnecting:
    case Phase::cancelled:
        return Disconnecting;
    case Phase::connecting:
    case Phase::switching:
        // Up by vpnd's word while the attempt may still be finishing.
        if (isConnected() && lineID() == press_.line) return Connected;
        return press_.phase == Phase::connecting ? Connecting : Switching;
    case Phase::none:
        break;
    }
    if (!isRunning()) return Off;
    switch (status()) {
    case netext::VPNStatus::connected:
        return Connected;
    case netext::VPNStatus::disconnecting:
        return Disconnecting;
    default:
        return Connecting;
    }
}

void ConnectionState::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

std::optional<std::string> ConnectionState::pressedLine() const {
    if (waiting_) return waiting_->line;
    if (press_.phase == Phase::none || press_.phase == Phase::disconnecting ||
        press_.phase == Phase::cancelled)
        return std::nullopt;
    return press_.line;
}

std::optional<std::string> ConnectionState::waitingLine() const {
    if (!waiting_) return std::nullopt;
    return waiting_->line;
}

bool ConnectionState::runs(const std::string& line) const {
    return press_.phase != Phase::cancelled && lineID() == line;
}

// ---- the events of a press ----

ConnectionState::Action ConnectionState::press(const std::string& shown, std::shared_ptr<Steps> steps) {
    const auto phase = press_.phase;
    // What the cancelled attempt left running is its own to end: a disconnect now would end it a
    // second time, in the name of the line pressed.
    if (phase == Phase::cancelled) {
        waiting_ = Waiting{shown, std::move(steps)};
        settle();
        emit changed();
        return Action::wait;
    }
    if (phase == Phase::checking || phase == Phase::asking || phase == Phase::disconnecting)
        return Action::none;
    const auto running = lineID();
    // Another member's line (their tunnel left running) is not this member's to end or switch from:
    // their connect goes ahead, and vpnd's start ends that tunnel or says whose it is.
    const bool othersLine =
        running && followed_ && vpncontrol::ChangingLineMark(*followed_).othersLine() == running;
    // This line, or one whose line is not known yet: ended in this line's name.
    if (isRunning() && !othersLine && (!running || *running == shown)) {
        pressDisconnect(std::move(steps));
        return Action::disconnect;
    }
    if (isRunning() && !othersLine) {
        begin(Phase::asking, shown, std::move(steps));
        press_.switching = true;
        ask(Steps::Question::switchLine, *running);
        return Action::askSwitch;
    }
    if (phase != Phase::none) return Action::none; // a connect that vpnd does not report yet
    begin(Phase::checking, shown, std::move(steps));
    check();
    return Action::connect;
}

bool ConnectionState::pressDisconnect(std::shared_ptr<Steps> steps, const std::optional<std::string>& only) {
    if (press_.phase == Phase::disconnecting) return false;
    if (only && !runs(*only)) return false;
    waiting_.reset();
    begin(Phase::disconnecting, only.value_or(std::string()), std::move(steps));
    run([](Steps& s, std::stop_token token) { s.disconnect(token); });
    settle();
    emit changed();
    return true;
}

// A disconnect under way is a stop already, and runs on to take its popup down.
void ConnectionState::stop() {
    waiting_.reset(); // it waits only for a cancelled press, which ends here
    if (press_.phase == Phase::none || press_.phase == Phase::disconnecting) return;
    end();
}

// The member's Cancel of the connect popup: the attempt is cancelled and winds down on the step's
// thread, and the step's end comes as for any other.
void ConnectionState::cancelled() {
    // The Cancel of the popup of a press taken while a cancelled connect ends: the press goes, before
    // or after its wait.
    if (press_.phase == Phase::cancelled && waiting_) {
        waiting_.reset();
        settle();
        emit changed();
        return;
    }
    if (press_.phase == Phase::checking) return end();
    if (press_.phase != Phase::connecting && press_.phase != Phase::switching) return;
    trace::mark("press-cancelled");
    press_.phase = Phase::cancelled;
    settle();
    emit changed();
}

// Leaves the press under way: a pending question counts as no, a check is stopped, and whatever it
// still reports is dropped by its id. A running connect or switch is left to the attempt's cancel,
// which every stop and disconnect sends (a cancel in the middle would show a failure).
void ConnectionState::drop() {
    if (press_.phase == Phase::checking && press_.job) press_.job->stop();
    press_ = Press{};
}

void ConnectionState::begin(Phase phase, const std::string& line, std::shared_ptr<Steps> steps) {
    drop();
    press_ = Press{++presses_, phase, line, false, std::nullopt, std::move(steps), nullptr};
}

void ConnectionState::check() {
    press_.phase = Phase::checking;
    press_.question.reset();
    press_.job =
        press_.steps->start([steps = press_.steps, post = poster(), id = press_.id](std::stop_token token) {
            Steps::Checked result;
            // Reported however the step ends; a check that threw found no line.
            const Reported reported{
                [&] { post([id, result](ConnectionState& state) { state.checked(id, result); }); }};
            result = steps->check(token);
        });
    settle();
    emit changed();
}

void ConnectionState::ask(Steps::Question question, const std::string& line) {
    press_.phase = Phase::asking;
    press_.question = question;
    press_.job.reset();
    settle();
    emit changed();
    // The answer may come at once (the popup replaced while it is put up), or from wherever the
    // popup is let go of: always as a later event.
    press_.steps->ask(question, line, [post = poster(), id = press_.id, question](bool yes) {
        post([id, question, yes](ConnectionState& state) { state.answered(id, question, yes); });
    });
}

void ConnectionState::checked(std::uint64_t id, Steps::Checked result) {
    if (id != press_.id || press_.phase != Phase::checking) return;
    if (!press_.switching && !result.hasLine) return end();
    if (result.inUseElsewhere) return ask(Steps::Question::inUseElsewhere, press_.line);
    proceed();
}

void ConnectionState::answered(std::uint64_t id, Steps::Question question, bool yes) {
    if (id != press_.id || press_.phase != Phase::asking || press_.question != question) return;
    if (!yes) return end();
    if (question == Steps::Question::switchLine) return check();
    proceed();
}

void ConnectionState::proceed() {
    press_.phase = press_.switching ? Phase::switching : Phase::connecting;
    press_.question.reset();
    const bool switching = press_.switching;
    run([switching](Steps& s, std::stop_token token) {
        if (switching)
            s.switchLine(token);
        else
            s.connect(token);
    });
    settle();
    emit changed();
}

void ConnectionState::ended(std::uint64_t id) {
    if (id != press_.id) return;
    end(); // a waiting press still shows as taken
    auto waiting = std::exchange(waiting_, std::nullopt);
    if (!waiting) return;
    // The waiting press was a connect: a line already up by then is what it asked for.
    if (!runs(waiting->line)) {
        press(waiting->line, std::move(waiting->steps));
        return;
    }
    settle();
    emit changed();
}

void ConnectionState::end() {
    drop();
    settle();
    emit changed();
}

void ConnectionState::run(std::function<void(Steps&, std::stop_token)> step) {
    press_.job = press_.steps->start([steps = press_.steps, post = poster(), id = press_.id,
                                      step = std::move(step)](std::stop_token token) {
        const Reported reported{[&] { post([id](ConnectionState& state) { state.ended(id); }); }};
        step(*steps, token);
    });
}

ConnectionState::Poster ConnectionState::poster() const {
    return [inbox = std::weak_ptr<Inbox>(inbox_)](std::function<void(ConnectionState&)> event) {
        const auto held = inbox.lock();
        if (!held) return;
        std::lock_guard lock(held->mutex);
        if (!held->state) return;
        ConnectionState* state = held->state;
        // Dropped by Qt too when the state goes before it is delivered.
        QMetaObject::invokeMethod(
            state, [state, event = std::move(event)] { event(*state); }, Qt::QueuedConnection);
    };
}

QString ConnectionState::lineIDText() const {
    const auto line = lineID();
    return line ? QString::fromStdString(*line) : QString();
}

} // namespace vorka::app
