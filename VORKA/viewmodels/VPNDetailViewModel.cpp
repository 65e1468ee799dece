#include "VORKA/viewmodels/VPNDetailViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/usecases/ConnectionUseCase.h"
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
                            bool isCurrent) {
    DetailCells cells;
    const QString none = QStringLiteral("-");
    cells.hasLine = line.has_value();
    cells.isEnded = line && line->isEndService;
    cells.isLive = line && !line->isEndService;
    cells.lineID = line ? QString::fromStdString(line->subID) : QString();
    const QString type = cells.isLive ? lineTypeText(*line) : QString();
    cells.typeText = type.isEmpty() ? none : type;
    // A changing line's address stands only while some VPN is up, whichever line it carries.
    cells.addressText = line ? lineAddressText(*line, netext::isActive(status)) : none;
    cells.addressLinks = cells.isLive && line->serviceType != api::VPNServiceType::dynamicVPN;
    if (cells.isLive && line->payType)
        cells.period = *line->payType == api::VPNServicePaymentType::normal ? ServiceListModel::UntilEnd
                                                                            : ServiceListModel::Recurring;
    cells.endDate = line ? QString::fromStdString(line->endDate) : QString();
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
    if (!connectDependencies.vpnManager) connectDependencies.vpnManager = &vpnManager();
    if (!connectDependencies.apiManager) connectDependencies.apiManager = &apiManager();
    if (!connectDependencies.notices) connectDependencies.notices = &bridge().notices();
    if (!connectDependencies.clock) connectDependencies.clock = &clock();
    auto output = std::make_shared<ConnectionOutput>(manager(), notifications());
    QPointer<VPNDetailViewModel> self(this);
    output->onAddressReleased = [self] {
        if (self) self->clearPublicIP();
    };
    connection_ = connectionUseCase(std::move(output),
                                    std::make_shared<vpncontrol::ConnectVPN>(std::move(connectDependencies)));
    connection_->setLine(subID_);
    bindNotifications();
    updateCells();
    setIsShowIndicator(true);
}

VPNDetailViewModel::~VPNDetailViewModel() {
    scheduler().cancel(tick_);
}

vpncontrol::ConnectVPN& VPNDetailViewModel::connectVPN() const {
    return connection_->attempt();
}

void VPNDetailViewModel::bindNotifications() {
    // Everything the screen shows of the connection comes from the one app-wide state.
    connect(&connectionState(), &ConnectionState::completed, this, [this](bool connected) {
        const auto& publicIP = connectionState().publicIP();
        handleCompleteVPN(connected, publicIP.empty() ? std::nullopt : std::optional(publicIP));
    });
    connect(&connectionState(), &ConnectionState::statusChanged, this,
            &VPNDetailViewModel::handleStatusChange);
}

// ---- published values ----

void VPNDetailViewModel::setViewStatus(ViewStatus value) {
    if (viewStatus_ == value) return;
    viewStatus_ = value;
    emit viewStatusChanged();
}

void VPNDetailViewModel::setRadio(VPNRadioViewStatus value) {
    if (radio_ == value) return;
    radio_ = value;
    connection_->setType(radio_.type);
    emit radioChanged();
}

VPNDetailViewModel::Protocol VPNDetailViewModel::radioType() const {
    return radio_.type == VPNType::ikev2 ? IKEv2 : OpenVPN;
}

void VPNDetailViewModel::setRadioType(Protocol type) {
    // The member's pick: only while the rows can be picked, and the picked row is the chosen one.
    if (!radio_.isEnable) return;
    auto radio = radio_;
    radio.type = type == IKEv2 ? VPNType::ikev2 : VPNType::openVPN;
    radio.openVPN = radio.type == VPNType::openVPN ? Status::select : Status::enable;
    radio.ikev2 = radio.type == VPNType::ikev2 ? Status::select : Status::enable;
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
    return VPNDetailViewModel::Disable;
}
} // namespace

VPNDetailViewModel::RowStatus VPNDetailViewModel::openVPNRow() const {
    return rowStatus(radio_.openVPN);
}

VPNDetailViewModel::RowStatus VPNDetailViewModel::ikev2Row() const {
    return rowStatus(radio_.ikev2);
}

void VPNDetailViewModel::setRadioRows(bool locked) {
    auto radio = radio_;
    const Status other = locked ? Status::disable : Status::enable;
    radio.openVPN = radio.type == VPNType::openVPN ? Status::select : other;
    radio.ikev2 = radio.type == VPNType::ikev2 ? Status::select : other;
    radio.isEnable = !locked;
    setRadio(radio);
}

void VPNDetailViewModel::setConnectedSubID(std::optional<std::string> value) {
    if (connectedSubID_ == value) return;
    connectedSubID_ = std::move(value);
    emit connectedSubIDChanged();
}

QString VPNDetailViewModel::connectedSubIDText() const {
    return connectedSubID_ ? QString::fromStdString(*connectedSubID_) : QString();
}

void VPNDetailViewModel::setIsConnectedVPN(bool value) {
    if (isConnectedVPN_ == value) return;
    isConnectedVPN_ = value;
    emit isConnectedVPNChanged();
}

void VPNDetailViewModel::setIsCurrentVPN(bool value) {
    if (isCurrentVPN_ == value) return;
    isCurrentVPN_ = value;
    emit isCurrentVPNChanged();
    updateCells();
}

void VPNDetailViewModel::setIsDisableButton(bool value) {
    if (isDisableButton_ == value) return;
    isDisableButton_ = value;
    emit isDisableButtonChanged();
}

void VPNDetailViewModel::setConnectDate(const QString& value) {
    if (connectDate_ == value) return;
    connectDate_ = value;
    emit connectDateChanged();
}

void VPNDetailViewModel::setLine(std::optional<api::ServiceModel> value) {
    line_ = std::move(value);
    connection_->setService(line_);
    updateCells();
}

void VPNDetailViewModel::updateCells() {
    auto cells = DetailCells::of(line_, vpnStatus(), isCurrentVPN_);
    if (cells == cells_) return;
    cells_ = std::move(cells);
    emit cellsChanged();
}

void VPNDetailViewModel::clearPublicIP() {
    if (!line_) return;
    auto line = *line_;
    line.publicIP.clear();
    setLine(std::move(line));
}

netext::VPNStatus VPNDetailViewModel::vpnStatus() const {
    return connectionState().status();
}

QString VPNDetailViewModel::vpnConnect() const {
    return qtTrId(statusKey(vpnStatus()));
}

void VPNDetailViewModel::setButtonStatus(ButtonStatus value) {
    if (buttonStatus_ == value) return;
    buttonStatus_ = value;
    emit buttonStatusChanged();
}

const char* VPNDetailViewModel::statusKey(netext::VPNStatus status) {
    switch (status) {
    case netext::VPNStatus::invalid:
    case netext::VPNStatus::disconnected:
        return "VPN_Disconnect";
    case netext::VPNStatus::connected:
        return "VPN_Connected";
    default:
        return "VPN_Connecting";
    }
}

QString VPNDetailViewModel::elapsedText(std::chrono::seconds elapsed) {
    const long long total = std::max<long long>(0, elapsed.count());
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total % 3600 / 60, total % 60);
    return QString::fromLatin1(text);
}

// ---- appearing and loading ----

void VPNDetailViewModel::onAppear(Done done) {
    // The status may have come from the adoption meanwhile, which reports nothing.
    emit vpnStatusChanged();
    emit vpnConnectChanged();
    updateCells();
    load(std::move(done));
}

void VPNDetailViewModel::load(Done done) {
    setIsShowIndicator(true);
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
        switch (failureKind(error)) {
        case FailureKind::unauthorized:
            setIsShowIndicator(false);
            manager().logout();
            return finished();
        case FailureKind::network:
            handleNetworkError([this](Done retried) { refresh(std::move(retried)); },
                               [this, finished] {
                                   setIsShowIndicator(false);
                                   finished();
                               });
            return;
        case FailureKind::other:
            setIsShowIndicator(false);
            setButtonStatus(vpnManager().current() ? OnlyDisconnect : Empty);
            if (!line_) setViewStatus(Error);
            setStatus(api::APIStatus::idle);
            return finished();
        }
    });
}

void VPNDetailViewModel::loadDetail(std::function<void(std::exception_ptr)> done) {
    requestDetail([this, done = std::move(done)](std::exception_ptr error) {
        if (error) return done(error);
        applyCurrentVPN();
        if (isConnectedVPN_ && isCurrentVPN_ && vpnStatus() == netext::VPNStatus::connected) startTimer();
        done(nullptr);
    });
}

void VPNDetailViewModel::requestDetail(std::function<void(std::exception_ptr)> done) {
    api::APIManager* api = &apiManager();
    tasks().run([api, subID = subID_](
                    std::stop_token token) { return api->fetchVPNDetail(subID, api::APIVersion::v2, token); },
                [this, done = std::move(done)](Outcome<api::ServiceModel> reply) {
                    trace::mark("line-loaded");
                    if (!reply.ok()) return done(reply.error);
                    showLine(std::move(*reply.value));
                    done(nullptr);
                });
}

void VPNDetailViewModel::showLine(api::ServiceModel line) {
    setViewStatus(line.isEndService ? NoService : Content);
    setLine(std::move(line));
}

void VPNDetailViewModel::refresh(Done done) {
    requestDetail([this, done = std::move(done)](std::exception_ptr) {
        // The tunnel was found down: whatever the reply, this screen is disconnected now.
        setConnected(false);
        updateButtonStatus();
        setStatus(api::APIStatus::idle);
        done();
    });
}

// ---- connection state ----

void VPNDetailViewModel::syncCurrentVPN() {
    connectionState().refresh();
    const auto& current = connectionState().current();
    setIsConnectedVPN(current.has_value());
    setConnectedSubID(current ? current->subID : std::nullopt);
    setIsCurrentVPN(connectedSubID_ && *connectedSubID_ == subID_);
}

void VPNDetailViewModel::applyCurrentVPN() {
    syncCurrentVPN();
    if (isCurrentVPN_) {
        if (const auto& current = connectionState().current(); current && current->type) {
            auto radio = radio_;
            radio.type = *current->type;
            setRadio(radio);
            setRadioRows(true);
        }
    }
    updateButtonStatus();
}

void VPNDetailViewModel::setConnected(bool connected) {
    setIsConnectedVPN(connected);
    if (connected)
        setConnectedSubID(line_ ? std::optional<std::string>(line_->subID) : std::nullopt);
    else
        setConnectedSubID(std::nullopt);
    updateButtonStatus();
    setRadioRows(connected);
}

void VPNDetailViewModel::updateButtonStatus() {
    if (!line_) return setButtonStatus(OnlyDisconnect);
    const bool mine = isConnectedVPN_ && isCurrentVPN_;
    if (line_->isEndService) return setButtonStatus(mine ? OnlyDisconnect : ServiceApply);
    setButtonStatus(mine ? Disconnect : Connect);
}

void VPNDetailViewModel::handleCompleteVPN(bool connected, std::optional<std::string> publicIP, Done done) {
    trace::mark("complete-received", connected ? "connected=1" : "connected=0");
    setIsDisableButton(false);
    // An ended connection shows at once: the button must not offer to end it again meanwhile.
    // The reload below only confirms what is set here.
    if (!connected) {
        syncCurrentVPN();
        setConnected(false);
        stopTimer();
    } else if (publicIP && !publicIP->empty() && line_ && isCurrentVPN_) {
        // The new address shows with the rest of the connected look; the reload below stores it.
        auto line = *line_;
        line.publicIP = *publicIP;
        setLine(std::move(line));
    }
    wait(completeDelay, [this, connected, publicIP = std::move(publicIP), done = std::move(done)] {
        trace::mark("reload");
        load([this, connected, publicIP, done] {
            if (connected && publicIP && !publicIP->empty() && line_) {
                auto line = *line_;
                line.publicIP = *publicIP;
                setLine(line);
                tasks().run([store = &dataManager(), line](std::stop_token) { store->saveService(line); },
                            [](Outcome<std::monostate>) {});
            }
            syncCurrentVPN();
            setConnected(connected);
            if (connected)
                startTimer();
            else
                stopTimer();
            trace::mark(connected ? "state-connected" : "state-disconnected");
            trace::markFrame(connected ? "look-connected" : "look-disconnected");
            if (done) done();
        });
    });
}

void VPNDetailViewModel::handleStatusChange() {
    const auto status = vpnStatus();
    emit vpnStatusChanged();
    emit vpnConnectChanged();
    // The VPN manager names the line before vpnd can report it connected: the button, the flags and
    // the rows come with the pill, not after the attempt's completion and the reload it starts.
    if (status == netext::VPNStatus::connected) applyCurrentVPN();
    updateCells();
    if (status != netext::VPNStatus::connected) return stopTimer();
    startTimer();
    trace::markFrame("look-status-connected");
    if (isCurrentVPN_) trace::markFrame("look-connected");
}

// ---- connected time ----

void VPNDetailViewModel::startTimer() {
    scheduler().cancel(tick_);
    ticking_ = true;
    const auto run = ++tickerRun_;
    vpncontrol::VPNManager* vpn = &vpnManager();
    tasks().run([vpn](std::stop_token) { return vpn->updateConnectDate(); },
                [this, run](Outcome<std::optional<vpncontrol::Date>> date) {
                    if (run != tickerRun_ || !date.value || !*date.value) return;
                    tickConnectedTime(**date.value, std::chrono::seconds::min());
                });
}

void VPNDetailViewModel::tickConnectedTime(std::chrono::system_clock::time_point since,
                                           std::chrono::seconds due) {
    const auto elapsed = clock().wallNow() - since;
    auto shown = std::chrono::floor<std::chrono::seconds>(elapsed);
    // A timer that fires a hair early still shows the second it was set for.
    if (shown + tick == due) shown = due;
    setConnectDate(elapsedText(shown));
    tick_ = scheduler().after(shown + tick - elapsed,
                              [this, since, next = shown + tick] { tickConnectedTime(since, next); });
}

void VPNDetailViewModel::stopTimer() {
    if (!ticking_) return;
    ticking_ = false;
    ++tickerRun_;
    scheduler().cancel(tick_);
    setConnectDate(QString());
}

// ---- payment ----

void VPNDetailViewModel::openPayment(std::optional<api::VPNServiceType> type) {
    if (!type && line_) type = line_->serviceType;
    openURL(type == api::VPNServiceType::dynamicVPN ? AppConstant::dynamicPaymentURL()
                                                    : AppConstant::staticPaymentURL());
}

void VPNDetailViewModel::openIPChange() {
    openURL(AppConstant::ipChangeURL());
}

void VPNDetailViewModel::selectProtocol(Protocol type) {
    auto radio = radio_;
    radio.type = type == IKEv2 ? VPNType::ikev2 : VPNType::openVPN;
    const Status other = radio.isEnable ? Status::enable : Status::disable;
    radio.openVPN = type == OpenVPN ? Status::select : other;
    radio.ikev2 = type == IKEv2 ? Status::select : other;
    setRadio(radio);
}

// ---- the connect button ----

void VPNDetailViewModel::toggleConnection(Done done) {
    const auto finished = [done] {
        if (done) done();
    };
    trace::mark("toggle");
    if (isConnectedVPN_ && isCurrentVPN_) {
        stopTimer();
        disconnect();
        setIsDisableButton(false);
        return finished();
    }
    if (isConnectedVPN_ && connectedSubID_) {
        QPointer<VPNDetailViewModel> self(this);
        postPopup(PopupType::duplicateConnect(*connectedSubID_, [self](bool confirmed) {
            if (self && confirmed) self->confirmSwitch();
        }));
        setIsDisableButton(false);
        return finished();
    }
    if (isConnectedVPN_) {
        // A connection whose line is not known yet: ended in this line's name; the button stays
        // off until that disconnect's completeVPN.
        stopTimer();
        disconnect();
        setIsDisableButton(true);
        return finished();
    }
    prepareConnection(radio_.type, [this, finished] {
        setIsDisableButton(false);
        finished();
    });
}

void VPNDetailViewModel::disconnect() {
    runner_.run([connection = connection_](std::stop_token token) { connection->disconnect(token); });
}

// The check at the server runs on the flow runner; then, on the GUI thread, the screen shows the
// line it got (while the screen exists) and `start` runs, after the member's yes when another
// device uses the line. Neither the check nor the question nor `start` ends with the screen, so a
// member's press always leads somewhere.
void VPNDetailViewModel::checkLineThen(Done checked,
                                       std::function<void(std::optional<api::ServiceModel>)> start) {
    QPointer<VPNDetailViewModel> self(this);
    AppManager* manager = &this->manager();
    notify::NotificationCenter* center = &notifications();
    runner_.run([connection = connection_, self, manager, center, checked = std::move(checked),
                 start = std::move(start)](std::stop_token token) {
        auto check = connection->checkLine(token);
        if (token.stop_requested()) return; // the runner is going: nothing more starts
        center->mainQueue()->post([self, manager, center, check = std::move(check), checked, start] {
            trace::mark("line-checked");
            if (self) {
                if (check.fetched) self->showLine(*check.line);
                if (checked) checked();
            }
            if (!check.inUseElsewhere()) return start(check.line);
            queuePopup(*center, *manager,
                       PopupType::duplicateDevice([start, line = check.line](bool confirmed) {
                           if (confirmed) start(line);
                       }));
        });
    });
}

void VPNDetailViewModel::prepareConnection(VPNType type, Done done) {
    checkLineThen(std::move(done), [connection = connection_, runner = &runner_,
                                    type](std::optional<api::ServiceModel> service) {
        if (!service) return;
        runner->run([connection, type, service = std::move(*service)](std::stop_token token) {
            connection->connect(token, type, service);
        });
    });
}

void VPNDetailViewModel::confirmSwitch() {
    QPointer<VPNDetailViewModel> self(this);
    checkLineThen({}, [self, connection = connection_, runner = &runner_](std::optional<api::ServiceModel>) {
        if (self) self->clearConnectionInfo();
        runner->run([connection](std::stop_token token) { connection->switchLine(token); });
    });
}

void VPNDetailViewModel::clearConnectionInfo() {
    clearPublicIP();
    stopTimer();
}

} // namespace vorka::app
