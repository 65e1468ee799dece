/*
 * Turns one line's data and the app-wide connection state into what a detail screen shows, and
 * hands the screen's button presses back to that state. Connection changes arrive as signals and
 * pass through followState, which derives the button, rows, cells and connected time anew. A
 * fetched line arrives through showLine, which updates the button and the cells. A completed
 * attempt waits a moment and then reloads the line. A press travels as a PressSteps object that
 * shares the use case and its output with the view model, so it can go on after the screen has
 * gone.
 */
#include "VORKA/viewmodels/VPNDetailViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/usecases/RememberedLineUseCase.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/ConnectionOutput.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/LineCells.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Cancelled.h"
#include "platform/clock/Trace.h"
#include "vpncontrol/VPNManager.h"

#include <QPointer>

#include <cstdio>

namespace vorka::app {

using vpncontrol::VPNType;
using Status = VPNRadioViewStatus::Status;

// ---- the card's cells ----

DetailCells DetailCells::of(const std::optional<api::ServiceModel>& line, netext::VPNStatus status,
                            bool isCurrent, const std::optional<std::string>& address) {
    DetailCells cells;
    const QString none = QStringLiteral("-");
    cells.hasLine = line.has_value();
    // Before the first load there is no line, and isEnded and isLive are both false; one is not
    // the negation of the other.
    cells.isEnded = line && line->isEndService;
    cells.isLive = line && !line->isEndService;
    cells.lineID = line ? QString::fromStdString(line->subID) : QString();
    const QString type = cells.isLive ? lineTypeText(*line) : QString();
    cells.typeText = type.isEmpty() ? none : type;
    // A changing line's address stands only while some VPN is up, whichever line it carries.
    if (line && address) {
        // The address is replaced in a copy, so the caller's line keeps the one the server sent.
        auto shown = *line;
        shown.publicIP = *address;
        cells.addressText = lineAddressText(shown, netext::isActive(status));
    } else {
        cells.addressText = line ? lineAddressText(*line, netext::isActive(status)) : none;
    }
    // isLive implies a line, so the dereferences here and in the period below never meet an empty
    // optional.
    cells.addressLinks = cells.isLive && line->serviceType != api::VPNServiceType::dynamicVPN;
    if (cells.isLive && line->payType)
        cells.period = *line->payType == api::VPNServicePaymentType::normal ? ServiceListModel::UntilEnd
                                                                            : ServiceListModel::Recurring;
    cells.endDate = line ? QString::fromStdString(line->endDate) : QString();
    // While another line's VPN is up, this line's pill still reads disconnected, although `status`
    // itself says connected.
    cells.pill = isCurrent ? status : netext::VPNStatus::disconnected;
    cells.pillText = qtTrId(VPNDetailViewModel::statusKey(cells.pill));
    return cells;
}

// ---- the view model ----

VPNDetailViewModel::VPNDetailViewModel(std::string subID, Dependencies dependencies, Options options,
                                       QObject* parent)
    : ViewModel(std::move(dependencies), parent), subID_(std::move(subID)),
      runner_(options.flows ? *options.flows : flowRunner()) {
    auto connectDependencies = std::move(options.connect);
    // What the caller filled in wins; only null fields are taken from the view model.
    if (!connectDependencies.vpnManager) connectDependencies.vpnManager = &vpnManager();
    if (!connectDependencies.apiManager) connectDependencies.apiManager = &apiManager();
    if (!connectDependencies.notices) connectDependencies.notices = &bridge().notices();
    if (!connectDependencies.clock) connectDependencies.clock = &clock();
    // The output is shared with the steps of a press and can outlive this screen, so its callbacks
    // hold QPointers and do nothing once their target is gone.
    auto output = std::make_shared<ConnectionOutput>(manager(), mainQueue());
    QPointer<VPNDetailViewModel> self(this);
    // This goes to the connection state and captures a copy of the line's ID, so an address is
    // still released after the screen has closed.
    output->onAddressReleased = [state = QPointer<ConnectionState>(&connectionState()), line = subID_] {
        if (state) state->releaseAddress(line);
    };
    output->onLineChecked = [self](const api::ServiceModel& line) {
        if (self) self->showLine(line);
    };
    // The member takes its own reference first, because the next statement moves `output` away.
    output_ = output;
    connection_ =
        connectionUseCase(std::move(output), connectionState().attempt(std::move(connectDependencies)));
    picked_ = initialProtocol();
    bindNotifications();
    updateCells();
    setIsShowIndicator(true);
}

// The pending tick captures a bare `this`; left scheduled, it would run on a destroyed view model.
VPNDetailViewModel::~VPNDetailViewModel() {
    scheduler().cancel(tick_);
}

vpncontrol::ConnectVPN& VPNDetailViewModel::connectVPN() const {
    return connection_->attempt();
}

void VPNDetailViewModel::bindNotifications() {
    // Everything the screen shows of the connection comes from the one app-wide state.
    connect(&connectionState(), &ConnectionState::completed, this, [this](bool connected) {
        // The signal is app-wide and reports failed attempts too. The protocol is kept only after
        // a success, and straight away, before the delayed reload.
        if (connected) rememberProtocol();
        handleCompleteVPN(connected);
    });
    connect(&connectionState(), &ConnectionState::changed, this, &VPNDetailViewModel::followState);
    // Only trace marks hang on this signal; the look itself moves with `changed`.
    connect(&connectionState(), &ConnectionState::statusChanged, this, [this] {
        if (!connectionState().isConnected()) return;
        trace::markFrame("look-status-connected");
        if (isCurrentVPN()) trace::markFrame("look-connected");
    });
}

// Every input of the state moves the whole look: flags, button, rows, cells and the ticker.
void VPNDetailViewModel::followState() {
    // The pick follows the protocol this line runs on, and keeps it once the line has ended.
    if (const auto& current = connectionState().current(); isCurrentVPN() && current->type)
        picked_ = *current->type;
    // The button is off when either isDisableButton_ or waiting_ is set, so the combined value is
    // read before and after the change. If isDisableButton_ is already true, a change of waiting_
    // alters nothing visible and no signal goes out.
    const bool disabled = isDisableButton();
    waiting_ = connectionState().waitingLine() == subID_;
    if (isDisableButton() != disabled) emit isDisableButtonChanged();
    emit connectionChanged();
    emit radioChanged();
    updateCells();
    followTicker();
}

VPNType VPNDetailViewModel::initialProtocol() const {
    // Anything but the stored IKEv2 value, a line never remembered included, opens on OpenVPN.
    return RememberedLineUseCase(dataManager()).protocolOf(subID_) == rawValue(VPNType::ikev2)
               ? VPNType::ikev2
               : VPNType::openVPN;
}

void VPNDetailViewModel::rememberProtocol() {
    const auto& current = connectionState().current();
    // A completion may belong to another line; its protocol must not be stored under this subID.
    if (!isCurrentVPN() || !current->type) return;
    // The task owns copies of all it needs and touches nothing of the view model. Its outcome is
    // dropped, so a failed save goes unreported.
    tasks().run([lines = RememberedLineUseCase(dataManager()), line = subID_,
                 protocol = std::string(rawValue(*current->type))](
                    std::stop_token) { lines.rememberProtocol(line, protocol); },
                [](Outcome<std::monostate>) {});
}

// ---- published values ----

void VPNDetailViewModel::setViewStatus(ViewStatus value) {
    if (viewStatus_ == value) return;
    viewStatus_ = value;
    emit viewStatusChanged();
}

bool VPNDetailViewModel::isCurrentVPN() const {
    return connectionState().runs(subID_);
}

bool VPNDetailViewModel::isRadioLocked() const {
    return isCurrentVPN() || connectionState().pressedLine() == subID_;
}

VPNType VPNDetailViewModel::shownType() const {
    // A running line whose protocol the state does not know yet shows the member's pick.
    if (const auto& current = connectionState().current(); isCurrentVPN() && current->type)
        return *current->type;
    return picked_;
}

VPNRadioViewStatus VPNDetailViewModel::radio() const {
    VPNRadioViewStatus radio;
    radio.type = shownType();
    radio.isEnable = !isRadioLocked();
    // Running on IKEv2, the rows are locked: IKEv2 is select and OpenVPN disable. Idle with
    // OpenVPN picked, OpenVPN is select and IKEv2 enable.
    const Status other = radio.isEnable ? Status::enable : Status::disable;
    radio.openVPN = radio.type == VPNType::openVPN ? Status::select : other;
    radio.ikev2 = radio.type == VPNType::ikev2 ? Status::select : other;
    return radio;
}

void VPNDetailViewModel::setRadio(VPNRadioViewStatus value) {
    if (isRadioLocked() || picked_ == value.type) return;
    picked_ = value.type;
    emit radioChanged();
}

VPNDetailViewModel::Protocol VPNDetailViewModel::radioType() const {
    return shownType() == VPNType::ikev2 ? IKEv2 : OpenVPN;
}

void VPNDetailViewModel::setRadioType(Protocol type) {
    selectProtocol(type);
}

void VPNDetailViewModel::selectProtocol(Protocol type) {
    // Just the type matters here; setRadio ignores the row statuses and isEnable, which radio()
    // derives again on each read.
    VPNRadioViewStatus radio;
    radio.type = type == IKEv2 ? VPNType::ikev2 : VPNType::openVPN;
    setRadio(radio);
}

namespace {
VPNDetailViewModel::RowStatus rowStatus(Status status) {
    switch (status) {
    case Status::select:
        return VPNDetailViewModel::Select;
    case Status::enable:
        return VPNDetailViewModel::Enable;
    case Status::disable:
        return VPNDetailViewModel::Disable;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when an enumerator is added.
    return VPNDetailViewModel::Disable;
}
} // namespace

VPNDetailViewModel::RowStatus VPNDetailViewModel::openVPNRow() const {
    return rowStatus(radio().openVPN);
}

VPNDetailViewModel::RowStatus VPNDetailViewModel::ikev2Row() const {
    return rowStatus(radio().ikev2);
}

void VPNDetailViewModel::setIsDisableButton(bool value) {
    if (isDisableButton_ == value) return;
    // Same comparison as in followState: while waiting_ holds the button off, changing this flag
    // emits nothing.
    const bool disabled = isDisableButton();
    isDisableButton_ = value;
    if (isDisableButton() != disabled) emit isDisableButtonChanged();
}

void VPNDetailViewModel::setConnectDate(const QString& value) {
    if (connectDate_ == value) return;
    connectDate_ = value;
    emit connectDateChanged();
}

void VPNDetailViewModel::setLine(std::optional<api::ServiceModel> value) {
    // The line is stored before the signal, since its receivers read buttonStatus, which looks at
    // line_.
    line_ = std::move(value);
    emit connectionChanged(); // the button reads the line too
    updateCells();
}

void VPNDetailViewModel::updateCells() {
    auto cells = DetailCells::of(line_, connectionState().status(), isCurrentVPN(),
                                 connectionState().addressOf(subID_));
    // Called on each state change and each new line; comparing first spares the bindings when the
    // cells come out the same.
    if (cells == cells_) return;
    cells_ = std::move(cells);
    emit cellsChanged();
}

VPNDetailViewModel::ButtonStatus VPNDetailViewModel::buttonStatus(bool running) const {
    // A failed load outranks a line still held from earlier. It asks for the state's current
    // connection rather than `running`, so another line's connection also offers the disconnect.
    if (loadFailedOutsideAPI_) return connectionState().current() ? OnlyDisconnect : Empty;
    // Without a line, the plain disconnect is offered until the repetition after a network failure
    // has run.
    if (!line_) return repeated_ ? OnlyDisconnect : Disconnect;
    // An ended line that still runs can only be disconnected; once idle, it offers the application
    // for service instead of a connect.
    if (line_->isEndService) return running ? OnlyDisconnect : ServiceApply;
    return running ? Disconnect : Connect;
}

const char* VPNDetailViewModel::statusKey(netext::VPNStatus status) {
    switch (status) {
    case netext::VPNStatus::invalid:
    case netext::VPNStatus::disconnected:
        return "VPN_Disconnect";
    case netext::VPNStatus::connected:
        return "VPN_Connected";
    // Whatever is neither up nor down reads as connecting, so a status added later lands here too.
    default:
        return "VPN_Connecting";
    }
}

QString VPNDetailViewModel::elapsedText(std::chrono::seconds elapsed) {
    // A start later than the present clock, as after the clock is set back, shows 00:00:00 rather
    // than negative parts.
    const long long total = std::max<long long>(0, elapsed.count());
    char text[64];
    // 3725 s gives 01:02:05 and 90000 s gives 25:00:00: two digits are a minimum width, so the
    // hours simply grow.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total % 3600 / 60, total % 60);
    return QString::fromLatin1(text);
}

// ---- appearing and loading ----

void VPNDetailViewModel::onAppear(Done done) {
    // The status may have come from the adoption meanwhile, which reports nothing.
    updateCells();
    load(std::move(done));
}

void VPNDetailViewModel::load(Done done) {
    setIsShowIndicator(true);
    // The minimum display time and the request each take one off `pending`, and the later one
    // lowers the indicator. A reply after 0.3 s leaves it up until 1 s; a reply after 3 s lowers
    // it at once. The struct is shared because both callbacks run after load has returned.
    struct Join {
        int pending = 2;
        bool failed = false;
    };
    auto join = std::make_shared<Join>();
    auto finish = [this, join, done] {
        if (--join->pending > 0 || join->failed) return;
        setIsShowIndicator(false);
        if (done) done();
    };
    wait(minimumDisplay, finish);
    loadDetail([this, join, finish, done](std::exception_ptr error) {
        if (!error) return finish();
        // The failure is handled at once; the indicator's wait no longer matters.
        join->failed = true;
        const auto finished = [done] {
            if (done) done();
        };
        // Each branch must see to it that `done` gets called, since finish no longer does so after
        // a failure.
        switch (failureKind(error)) {
        case FailureKind::unauthorized:
            setIsShowIndicator(false);
            manager().logout();
            return finished();
        case FailureKind::network:
            // The indicator is left up here; the second callback lowers it and completes the load.
            handleNetworkError([this](Done retried) { refresh(std::move(retried)); },
                               [this, finished] {
                                   setIsShowIndicator(false);
                                   finished();
                               });
            return;
        case FailureKind::other:
            setIsShowIndicator(false);
            // Set before the signal, because buttonStatus reads it. It stays set until a later
            // loadDetail succeeds.
            loadFailedOutsideAPI_ = true;
            emit connectionChanged();
            // A line from an earlier load stays on screen; the error view is for a screen with
            // nothing to show.
            if (!line_) setViewStatus(Error);
            setStatus(api::APIStatus::idle);
            return finished();
        }
    });
}

void VPNDetailViewModel::loadDetail(std::function<void(std::exception_ptr)> done) {
    requestDetail([this, done = std::move(done)](std::exception_ptr error) {
        if (error) return done(error);
        // Both flags are cleared before followState: it restarts the connected time only when
        // paused_ is false, and its connectionChanged makes the button read the cleared failure.
        // refresh calls requestDetail directly and leaves both flags alone.
        loadFailedOutsideAPI_ = false;
        paused_ = false;
        followState();
        done(nullptr);
    });
}

void VPNDetailViewModel::requestDetail(std::function<void(std::exception_ptr)> done) {
    api::APIManager* api = &apiManager();
    // The work captures the API pointer and a copy of the ID instead of `this`; the view model is
    // touched only in the reply.
    tasks().run([api, subID = subID_](
                    std::stop_token token) { return api->fetchVPNDetail(subID, api::APIVersion::v2, token); },
                [this, done = std::move(done)](Outcome<api::ServiceModel> reply) {
                    trace::mark("line-loaded");
                    if (!reply.ok()) return done(reply.error);
                    // The line is shown before `done` runs, so callers already find it in line_.
                    showLine(std::move(*reply.value));
                    done(nullptr);
                });
}

void VPNDetailViewModel::showLine(api::ServiceModel line) {
    // An ended line is stored like a live one; buttonStatus and the cells need it to offer the
    // application and show the end date.
    setViewStatus(line.isEndService ? NoService : Content);
    setLine(std::move(line));
}

void VPNDetailViewModel::refresh(Done done) {
    // The error is ignored on purpose of the flow: a line that arrived has already been shown, and
    // repeated_ covers the case without one. `done` is called unchecked, so it must not be empty.
    requestDetail([this, done = std::move(done)](std::exception_ptr) {
        // The tunnel was found down and stopped: the state says so; without a line only a
        // disconnect stays on offer.
        repeated_ = true;
        emit connectionChanged();
        setStatus(api::APIStatus::idle);
        done();
    });
}

// ---- an attempt's completion ----

void VPNDetailViewModel::handleCompleteVPN(bool connected, Done done) {
    trace::mark("complete-received", connected ? "connected=1" : "connected=0");
    // Lifts the block that toggleConnection sets when it disconnects a connection whose line is
    // unknown.
    setIsDisableButton(false);
    // The look already follows the state, the reported address included; the reload brings the
    // line's data.
    wait(completeDelay, [this, done = std::move(done)] {
        trace::mark("reload");
        load([this, done] {
            // Read again after the delay and the reload, since the connection may have changed
            // since `connected` was reported.
            const bool up = connectionState().isConnected();
            trace::mark(up ? "state-connected" : "state-disconnected");
            trace::markFrame(up ? "look-connected" : "look-disconnected");
            if (done) done();
        });
    });
}

// ---- connected time ----

void VPNDetailViewModel::followTicker() {
    // tickSince_ holds a value exactly while the time is ticking. Another line's connection counts
    // as no start, so this screen's time stops and its text is emptied.
    const auto since = isCurrentVPN() ? connectionState().connectedSince() : std::nullopt;
    if (!since || paused_) {
        if (!tickSince_) return;
        tickSince_.reset();
        scheduler().cancel(tick_);
        setConnectDate(QString());
        return;
    }
    if (tickSince_ == since) return; // already ticking from that start
    tickSince_ = since;
    scheduler().cancel(tick_);
    // No second ever equals this `due`, so the first tick shows the plain elapsed time.
    tickConnectedTime(*since, std::chrono::seconds::min());
}

void VPNDetailViewModel::tickConnectedTime(std::chrono::system_clock::time_point since,
                                           std::chrono::seconds due) {
    const auto elapsed = clock().wallNow() - since;
    // With 5.3 s elapsed, 5 is shown and the next tick is set 0.7 s ahead, due to show 6. If it
    // fires at 5.998 s, the floor is 5 but 6 is shown, and the next wait is 1.002 s. Each wait is
    // measured from the start, so late timers do not add up: at 7.4 s it shows 7 and waits 0.6 s.
    auto shown = std::chrono::floor<std::chrono::seconds>(elapsed);
    // A timer that fires a hair early still shows the second it was set for.
    if (shown + tick == due) shown = due;
    setConnectDate(elapsedText(shown));
    tick_ = scheduler().after(shown + tick - elapsed,
                              [this, since, next = shown + tick] { tickConnectedTime(since, next); });
}

void VPNDetailViewModel::stopTimer() {
    // Holds even when nothing is ticking: a connection that starts later shows no time until
    // loadDetail has succeeded.
    paused_ = true;
    followTicker();
}

// ---- payment ----

void VPNDetailViewModel::openPayment(std::optional<api::VPNServiceType> type) {
    // A type passed in wins over the line's own. With neither, the comparison below is false and
    // the static page opens.
    if (!type && line_) type = line_->serviceType;
    openURL(type == api::VPNServiceType::dynamicVPN ? AppConstant::dynamicPaymentURL()
                                                    : AppConstant::staticPaymentURL());
}

void VPNDetailViewModel::openIPChange() {
    openURL(AppConstant::ipChangeURL());
}

// ---- the connect button ----

namespace {

// A press's steps over the detail screen's connection use case, with what the screen had at the
// press: its line (the check's fallback), the protocol shown and the attempt's cancel count. The
// line as the check got it goes on to the connect or the switch.
class PressSteps final : public ConnectionState::Steps {
public:
    PressSteps(std::shared_ptr<ConnectionUseCase> connection,
               std::shared_ptr<ConnectionUseCase::Output> output, FlowRunner& runner, std::string subID,
               std::optional<api::ServiceModel> shown, VPNType type)
        : connection_(std::move(connection)), output_(std::move(output)), runner_(runner),
          subID_(std::move(subID)), line_(std::move(shown)), type_(type),
          cancels_(connection_->pressCount()) {}

    std::shared_ptr<WorkPool::Job> start(std::function<void(std::stop_token)> step) override {
        return runner_.run(std::move(step));
    }
    Checked check(std::stop_token token) override {
        auto checked = connection_->checkLine(token, subID_, line_);
        trace::mark("line-checked");
        // The default result goes back, and neither the screen nor line_ takes over what was
        // fetched.
        if (token.stop_requested()) return {}; // the press has ended meanwhile
        // The fallback came from the screen itself, so only a freshly fetched line is reported.
        if (checked.fetched) output_->lineChecked(*checked.line);
        line_ = checked.line;
        return {line_.has_value(), checked.inUseElsewhere()};
    }
    void ask(Question question, const std::string& line, std::function<void(bool)> answer) override {
        using Asked = ConnectionUseCase::Output::Question;
        output_->ask(question == Question::switchLine ? Asked::switchLine : Asked::inUseElsewhere, line,
                     std::move(answer));
    }
    void connect(std::stop_token token) override {
        // A connect needs a line and does nothing without one, whereas switchLine passes the
        // optional on as it is.
        if (line_) connection_->connect(token, type_, subID_, *line_, cancels_);
    }
    void switchLine(std::stop_token token) override {
        connection_->switchLine(token, type_, subID_, line_, cancels_);
    }
    void disconnect(std::stop_token token) override { connection_->disconnect(token, subID_); }

private:
    // Declaration order matters: cancels_ is initialised from the member connection_, because the
    // constructor's parameter has been moved from by then. The shared pointers keep their objects
    // alive for the press; the runner is only referenced and must outlive it.
    std::shared_ptr<ConnectionUseCase> connection_;
    std::shared_ptr<ConnectionUseCase::Output> output_;
    FlowRunner& runner_;
    const std::string subID_;
    std::optional<api::ServiceModel> line_; // the check's, once it has run
    const VPNType type_;
    const std::optional<std::uint64_t> cancels_;
};

} // namespace

std::shared_ptr<ConnectionState::Steps> VPNDetailViewModel::steps() const {
    // Each press gets a new object with the line and protocol of that moment, so a later pick does
    // not change a press under way.
    return std::make_shared<PressSteps>(connection_, output_, runner_, subID_, line_, shownType());
}

// The state decides what the press does; the screen only hands over its side.
void VPNDetailViewModel::toggleConnection(Done done) {
    trace::mark("toggle");
    // Read before the press, which may itself change what the state knows of the line.
    const bool lineKnown = connectionState().lineID().has_value();
    const auto action = connectionState().press(subID_, steps());
    if (action == ConnectionState::Action::wait) trace::mark("toggle-waits");
    // A connection whose line is not known yet is ended too; the button stays off until that
    // disconnect's completion.
    setIsDisableButton(action == ConnectionState::Action::disconnect && !lineKnown);
    // Means only that the press has been handed over; the connect or disconnect may still be
    // running.
    if (done) done();
}

void VPNDetailViewModel::disconnect() {
    connectionState().pressDisconnect(steps());
}

void VPNDetailViewModel::disconnectLine() {
    // The time is paused only when the state took the disconnect for this line; otherwise it would
    // stay blank until the next successful load.
    if (connectionState().pressDisconnect(steps(), subID_)) stopTimer();
}

} // namespace vorka::app
