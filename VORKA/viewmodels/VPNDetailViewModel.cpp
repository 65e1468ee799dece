#include "VORKA/viewmodels/VPNDetailViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/usecases/TokenHandoff.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/ModelVariant.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Cancelled.h"
#include "platform/clock/Trace.h"
#include "vpncontrol/VPNManager.h"

#include <QPointer>

#include <cstdio>

namespace vorka::app {

using vpncontrol::VPNType;
using Status = VPNRadioViewStatus::Status;

// ---- the flows: off the GUI thread, holding what they use ----

struct VPNDetailViewModel::Flows : std::enable_shared_from_this<Flows> {
    Flows(vpncontrol::VPNManager& vpn, api::APIManager& api, KeyChainManager& keychain, AppManager& manager,
          notify::NotificationCenter& center, Clock& clock, FlowRunner& runner,
          vpncontrol::ConnectVPN::Dependencies connectDependencies)
        : vpn(vpn), api(api), keychain(keychain), manager(manager), center(center), clock(clock),
          runner(runner), connect(std::make_shared<vpncontrol::ConnectVPN>(std::move(connectDependencies))) {}

    vpncontrol::VPNManager& vpn;
    api::APIManager& api;
    KeyChainManager& keychain;
    AppManager& manager;
    notify::NotificationCenter& center;
    Clock& clock;
    FlowRunner& runner;
    std::shared_ptr<vpncontrol::ConnectVPN> connect;
    QPointer<VPNDetailViewModel> owner; // read on the GUI thread only

    // Copies of the screen's state, written on the GUI thread, read by the flows.
    mutable std::mutex mutex;
    std::string subID;
    std::optional<api::ServiceModel> service;
    VPNType radioType = VPNType::openVPN;

    std::string lineID() const {
        std::lock_guard lock(mutex);
        return subID;
    }
    std::optional<api::ServiceModel> serviceNow() const {
        std::lock_guard lock(mutex);
        return service;
    }
    VPNType radioNow() const {
        std::lock_guard lock(mutex);
        return radioType;
    }

    // Work for the screen, after what was posted before it; dropped when the screen has gone.
    void onScreen(std::function<void(VPNDetailViewModel&)> work) {
        auto self = shared_from_this();
        center.mainQueue()->post([self, work = std::move(work)] {
            if (self->owner) work(*self->owner);
        });
    }
    void postComplete() {
        center.post(vpncontrol::notification::completeVPN, false,
                    {{vpncontrol::notification::publicIPKey, std::string()}});
    }
    void postListReset() { center.post(vpncontrol::notification::listReset); }
    void postPopup(PopupType popup) { center.post(NotificationName::pushPopup, std::move(popup)); }
    void hidePopup() { center.post(NotificationName::pushPopup); }
    // A refused token during a disconnect or a switch: the button-less disconnect popup is taken
    // down first, or its spinner would stay over the sign-in screen.
    void signOut() {
        hidePopup();
        AppManager* app = &manager;
        center.mainQueue()->post([app] { app->logout(); });
    }
    static bool isUnauthorized(const std::exception_ptr& error) {
        return failureKind(error) == FailureKind::unauthorized;
    }

    // Keeps the connect state machine (and so its attempt) alive until the attempt has ended,
    // also when the screen goes meanwhile.
    void holdAttempt(std::stop_token token) {
        std::stop_callback cancel(token, [c = connect] { c->cancel(); });
        connect->wait();
    }

    void startConnection(std::stop_token token, VPNType type, const api::ServiceModel& service) {
        const std::string line = lineID();
        if (radioNow() == VPNType::openVPN) {
            vpn.installSystemExtension();
            try {
                clock.sleepFor(token, sysexWait);
            } catch (const Cancelled&) {
                return postComplete();
            }
            if (!vpn.isLaunchSysex()) {
                postPopup(PopupType::launchSysex());
                return postComplete();
            }
            crypto::Bytes key;
            try {
                key = prepareTokenHandoff(keychain);
            } catch (const crypto::CryptionError&) {
                return postComplete();
            }
            trace::mark("attempt");
            connect->start(type, line, service, key);
        } else {
            connect->start(type, line, service, std::nullopt);
        }
        holdAttempt(token);
    }

    // The line whose connection is about to end, which a terminated report must name; the shown
    // line when the connection does not say.
    std::string endedLine() const {
        const auto current = vpn.current();
        return current && current->subID ? *current->subID : lineID();
    }

    void switchConnection(std::stop_token token) {
        bool started = false;
        const std::string ended = endedLine();
        try {
            if (radioNow() == VPNType::openVPN) {
                vpn.installSystemExtension();
                clock.sleepFor(token, switchSysexWait);
                // The connected line keeps running.
                if (!vpn.isLaunchSysex()) return postPopup(PopupType::launchSysex());
            }
            postPopup(PopupType::disconnect());
            vpn.disconnect();
            started = reconnect(token, ended);
        } catch (...) {
            const auto error = std::current_exception();
            if (isUnauthorized(error)) return signOut();
            stopAfterFailure(token, ended);
            return failConnectCleanup(token);
        }
        if (started) holdAttempt(token);
    }

    // Connects the screen's line after the old connection has stopped; false when there was no
    // line to connect. Throws the failure of the terminated report, of its wait or of the sealing.
    bool reconnect(std::stop_token token, const std::string& ended) {
        const auto service = serviceNow();
        if (!service) {
            failConnectCleanup(token);
            return false;
        }
        const std::string line = lineID();
        if (vpn.isNeedTerminated()) {
            clock.sleepFor(token, terminatedDelay);
            api.notifyTerminated(ended, api::APIVersion::v2, token);
            vpn.setNeedTerminated(false);
        }
        keychain.getToken(); // carries a token the provider refreshed into the token item
        keychain.deleteKey();
        keychain.deleteTokenFile();
        const VPNType type = radioNow();
        std::optional<crypto::Bytes> key;
        if (type == VPNType::openVPN) key = prepareTokenHandoff(keychain);
        connect->start(type, line, *service, key);
        return true;
    }

    void disconnect(std::stop_token token) {
        try {
            terminateIfNeeded(token);
        } catch (...) {
            // Refused: the member signs in again; the mark, the key and the file stay.
            if (isUnauthorized(std::current_exception())) return signOut();
        }
        keychain.getToken();
        keychain.deleteTokenFile();
        keychain.deleteKey();
        postComplete();
        try {
            clock.sleepFor(token, listResetDelay);
        } catch (const Cancelled&) {
            return;
        }
        postListReset();
        hidePopup();
    }

    void terminateIfNeeded(std::stop_token token) {
        postPopup(PopupType::disconnect());
        const std::string ended = endedLine();
        vpn.disconnect();
        keychain.getToken(); // before the file goes
        if (!vpn.isNeedTerminated()) return;
        onScreen([](VPNDetailViewModel& vm) { vm.clearPublicIP(); });
        clock.sleepFor(token, terminatedDelay);
        api.notifyTerminated(ended, api::APIVersion::v2, token);
        vpn.setNeedTerminated(false);
    }

    void stopAfterFailure(std::stop_token token, const std::string& ended) {
        if (vpn.isNeedTerminated()) {
            try {
                api.notifyTerminated(ended, api::APIVersion::v2, token);
            } catch (...) {
                // One more failure changes nothing: the mark goes either way.
            }
            vpn.setNeedTerminated(false);
        }
        vpn.disconnect();
    }

    void failConnectCleanup(std::stop_token token) {
        postComplete();
        try {
            clock.sleepFor(token, listResetDelay);
        } catch (const Cancelled&) {
        }
        postListReset();
        postPopup(PopupType::failConnect());
    }
};

// ---- the view model ----

VPNDetailViewModel::VPNDetailViewModel(QObject* parent)
    : VPNDetailViewModel(std::string(), Dependencies{}, Options{}, parent) {}

VPNDetailViewModel::VPNDetailViewModel(std::string subID, Dependencies dependencies, Options options,
                                       QObject* parent)
    : ViewModel(std::move(dependencies), parent), subID_(std::move(subID)),
      vpnConnect_(qtTrId(statusKey(netext::VPNStatus::disconnected))) {
    auto connectDependencies = std::move(options.connect);
    if (!connectDependencies.vpnManager) connectDependencies.vpnManager = &vpnManager();
    if (!connectDependencies.apiManager) connectDependencies.apiManager = &apiManager();
    if (!connectDependencies.center) connectDependencies.center = &notifications();
    if (!connectDependencies.clock) connectDependencies.clock = &clock();
    flows_ = std::make_shared<Flows>(
        vpnManager(), apiManager(), keychainManager(), manager(), notifications(), clock(),
        options.flows ? *options.flows : FlowRunner::shared(), std::move(connectDependencies));
    flows_->owner = this;
    flows_->subID = subID_;
    bindNotifications();
    setIsShowIndicator(true);
}

VPNDetailViewModel::~VPNDetailViewModel() {
    observations_.clear();
}

vpncontrol::ConnectVPN& VPNDetailViewModel::connectVPN() const {
    return *flows_->connect;
}

void VPNDetailViewModel::setSubIDText(const QString& text) {
    // The line of a screen is fixed once set.
    if (!subID_.empty() || text.isEmpty()) return;
    subID_ = text.toStdString();
    {
        std::lock_guard lock(flows_->mutex);
        flows_->subID = subID_;
    }
    emit subIDChanged();
}

void VPNDetailViewModel::bindNotifications() {
    observations_.push_back(notifications().addObserver(
        vpncontrol::notification::completeVPN, [this](const notify::Notification& n) {
            const bool* connected = std::any_cast<bool>(&n.object);
            std::optional<std::string> publicIP;
            if (auto it = n.userInfo.find(vpncontrol::notification::publicIPKey); it != n.userInfo.end())
                if (const auto* text = std::any_cast<std::string>(&it->second)) publicIP = *text;
            handleCompleteVPN(connected && *connected, publicIP);
        }));
    observations_.push_back(notifications().addObserver(
        NotificationName::vpnStatusDidChange, [this](const notify::Notification& n) {
            if (const auto* status = std::any_cast<netext::VPNStatus>(&n.object)) handleStatusChange(*status);
        }));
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
    {
        std::lock_guard lock(flows_->mutex);
        flows_->radioType = radio_.type;
    }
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

void VPNDetailViewModel::setServiceData(std::optional<api::ServiceModel> value) {
    serviceData_ = std::move(value);
    {
        std::lock_guard lock(flows_->mutex);
        flows_->service = serviceData_;
    }
    emit serviceDataChanged();
}

void VPNDetailViewModel::clearPublicIP() {
    if (!serviceData_) return;
    auto line = *serviceData_;
    line.publicIP.clear();
    setServiceData(std::move(line));
}

QVariantMap VPNDetailViewModel::serviceDataVariant() const {
    return serviceData_ ? toVariantMap(*serviceData_) : QVariantMap();
}

void VPNDetailViewModel::setVpnStatus(netext::VPNStatus value) {
    if (vpnStatus_ == value) return;
    vpnStatus_ = value;
    emit vpnStatusChanged();
}

void VPNDetailViewModel::setVpnConnect(const QString& value) {
    if (vpnConnect_ == value) return;
    vpnConnect_ = value;
    emit vpnConnectChanged();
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
    const auto status = vpnManager().vpnStatus();
    setVpnStatus(status);
    setVpnConnect(qtTrId(statusKey(status)));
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
            if (!serviceData_) setViewStatus(Error);
            setStatus(api::APIStatus::idle);
            return finished();
        }
    });
}

void VPNDetailViewModel::loadDetail(std::function<void(std::exception_ptr)> done) {
    requestDetail([this, done = std::move(done)](std::exception_ptr error) {
        if (error) return done(error);
        syncCurrentVPN();
        if (isCurrentVPN_) {
            if (const auto current = vpnManager().current(); current && current->type) {
                auto radio = radio_;
                radio.type = *current->type;
                setRadio(radio);
                setRadioRows(true);
            }
        }
        updateButtonStatus();
        if (isConnectedVPN_ && isCurrentVPN_ && vpnManager().vpnStatus() == netext::VPNStatus::connected)
            startTimer();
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
                    setViewStatus(reply.value->isEndService ? NoService : Content);
                    setServiceData(std::move(*reply.value));
                    done(nullptr);
                });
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
    const auto current = vpnManager().current();
    setIsConnectedVPN(current.has_value());
    setConnectedSubID(current ? current->subID : std::nullopt);
    setIsCurrentVPN(connectedSubID_ && *connectedSubID_ == subID_);
}

void VPNDetailViewModel::setConnected(bool connected) {
    setIsConnectedVPN(connected);
    if (connected)
        setConnectedSubID(serviceData_ ? std::optional<std::string>(serviceData_->subID) : std::nullopt);
    else
        setConnectedSubID(std::nullopt);
    updateButtonStatus();
    setRadioRows(connected);
}

void VPNDetailViewModel::updateButtonStatus() {
    if (!serviceData_) return setButtonStatus(OnlyDisconnect);
    const bool mine = isConnectedVPN_ && isCurrentVPN_;
    if (serviceData_->isEndService) return setButtonStatus(mine ? OnlyDisconnect : ServiceApply);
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
    }
    wait(completeDelay, [this, connected, publicIP = std::move(publicIP), done = std::move(done)] {
        trace::mark("reload");
        load([this, connected, publicIP, done] {
            if (connected && publicIP && !publicIP->empty() && serviceData_) {
                auto line = *serviceData_;
                line.publicIP = *publicIP;
                setServiceData(line);
                dataManager().saveService(line);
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

void VPNDetailViewModel::handleStatusChange(netext::VPNStatus status) {
    setVpnStatus(status);
    setVpnConnect(qtTrId(statusKey(status)));
    if (status == netext::VPNStatus::connected) trace::markFrame("look-status-connected");
    vpnManager().setVPNStatus(status);
    if (status == netext::VPNStatus::connected)
        startTimer();
    else
        stopTimer();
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
    if (!type && serviceData_) type = serviceData_->serviceType;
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
        // off until that disconnect's "Complete_VPN".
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
    flows_->runner.run([flows = flows_](std::stop_token token) { flows->disconnect(token); });
}

void VPNDetailViewModel::checkConnectedElsewhere(std::function<void(bool)> done) {
    // A failed check leaves the line as last loaded, which then decides.
    requestDetail([this, done = std::move(done)](std::exception_ptr) {
        done(serviceData_ && serviceData_->connectType == api::ServiceConnectType::connected);
    });
}

void VPNDetailViewModel::prepareConnection(VPNType type, Done done) {
    checkConnectedElsewhere([this, type, done = std::move(done)](bool elsewhere) {
        trace::mark("line-checked");
        if (!serviceData_) return done();
        const api::ServiceModel service = *serviceData_;
        auto start = [flows = flows_, type, service] {
            flows->runner.run([flows, type, service](std::stop_token token) {
                flows->startConnection(token, type, service);
            });
        };
        if (elsewhere) {
            QPointer<VPNDetailViewModel> self(this);
            postPopup(PopupType::duplicateDevice([self, start](bool confirmed) {
                if (self && confirmed) start();
            }));
        } else {
            start();
        }
        done();
    });
}

void VPNDetailViewModel::confirmSwitch() {
    checkConnectedElsewhere([this](bool elsewhere) {
        if (!elsewhere) return beginSwitch();
        QPointer<VPNDetailViewModel> self(this);
        postPopup(PopupType::duplicateDevice([self](bool confirmed) {
            if (self && confirmed) self->beginSwitch();
        }));
    });
}

void VPNDetailViewModel::beginSwitch() {
    clearConnectionInfo();
    flows_->runner.run([flows = flows_](std::stop_token token) { flows->switchConnection(token); });
}

void VPNDetailViewModel::clearConnectionInfo() {
    clearPublicIP();
    stopTimer();
}

} // namespace vorka::app
