#include "VORKA/window/RootController.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/PopupType.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/usecases/KeptChangingLine.h"
#include "VORKA/usecases/TokenHandoff.h"
#include "VORKA/utility/AppConstant.h"
#include "api/operations/APIManager.h"
#include "api/transport/URLSession.h"
#include "platform/clock/Cancelled.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndProtocol.h"
#include "platform/process/Required.h"
#include "vpncontrol/VPNManager.h"
#include "vpncontrol/VPNType.h"

#include <QPointer>

#include <cerrno>
#include <exception>
#include <optional>

namespace vorka::app {

namespace {

RootController* current = nullptr;

constexpr const char* memberTypeSub = "sub";

// The code of a tunnel configuration error; none for any other error.
std::optional<netext::VPNError::Code> vpnErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const netext::VPNError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

// The attempt ended because it was cancelled: the member's own cancel, or the disconnect shortcut's.
bool wasCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (const api::TransportError& e) {
        return e.code() == api::TransportError::Code::cancelled;
    } catch (...) {
        return false;
    }
}

// The failed connect's popup: the cause where this computer is the reason, or the server's
// settings are, so that the member learns what to do instead of trying again in vain.
PopupType failConnectPopup(const std::exception_ptr& error) {
    using Cause = ConnectFailureCause;
    try {
        std::rethrow_exception(error);
    } catch (const netext::VpndUnreachable& e) {
        switch (e.systemError()) {
        case ENOENT:
        case ECONNREFUSED:
            return PopupType::failConnect(Cause::serviceNotRunning, {});
        case EACCES:
        case EPERM:
            return PopupType::failConnect(Cause::serviceDenied, {});
        default:
            return PopupType::failConnect();
        }
    } catch (const TokenHandoffError& e) {
        return PopupType::failConnect(Cause::handoff, e.what());
    } catch (const netext::VPNError& e) {
        const std::string reason = e.what();
        // Whose failure it was is vpnd's word: the server's settings or this computer's.
        switch (e.failure()) {
        case netext::FailureKind::settingsUnusable:
            return PopupType::failConnect(Cause::serverRefused, reason);
        case netext::FailureKind::settingsNotApplied:
            return PopupType::failConnect(Cause::networkSettings, reason);
        case netext::FailureKind::peerNotResponding:
            return PopupType::failConnect(Cause::serverSilent, reason);
        case netext::FailureKind::authenticationRefused:
        case netext::FailureKind::certificateNotTrusted:
        case netext::FailureKind::other:
            break;
        }
        if (reason.empty()) return PopupType::failConnect();
        if (e.code() == netext::VPNError::Code::configurationInvalid)
            return PopupType::failConnect(Cause::serverRefused, reason);
        if (reason.starts_with(netext::kCharonNotRunning))
            return PopupType::failConnect(Cause::ikev2NotRunning, {});
        return PopupType::failConnect(Cause::other, reason);
    } catch (...) {
        return PopupType::failConnect();
    }
}

} // namespace

RootController::RootController(Dependencies d, QObject* parent)
    : QObject(parent), manager_(process::required(d.manager, "RootController", "manager")),
      navigation_(process::required(d.navigation, "RootController", "navigation")),
      vpn_(process::required(d.vpn, "RootController", "vpn")),
      api_(process::required(d.api, "RootController", "api")),
      keychain_(process::required(d.keychain, "RootController", "keychain")),
      store_(process::required(d.store, "RootController", "store")),
      bridge_(process::required(d.bridge, "RootController", "bridge")),
      connection_(process::required(d.connection, "RootController", "connection")), kept_(d.kept),
      bundleIdentifier_(d.useBundleIdentifier && !d.bundleIdentifier ? AppConstant::bundleIdentifier()
                                                                     : d.bundleIdentifier),
      opener_(process::requiredFunction(std::move(d.opener), "RootController", "opener")),
      pool_(process::required(d.pool, "RootController", "pool")), tasks_(this, pool_) {
    connect(&bridge_, &NotificationBridge::connectStatus, this, &RootController::handleConnectStatus);
    connect(&bridge_, &NotificationBridge::connectCancel, this, &RootController::handleConnectCancel);
    // The attempt holds its connect back for the end of the last line: the popup says why.
    connect(&bridge_, &NotificationBridge::lastEndWaits, this, [this] {
        if (!signedIn() || (manager_.isRootPopup() && manager_.rootPopup().kind() != PopupKind::Connect))
            return;
        vpncontrol::ConnectNotices* notices = &bridge_.notices();
        manager_.showPopup(PopupType::connect([notices] { notices->connectVPNCancel(); }, true));
    });
    connect(&connection_, &ConnectionState::changed, this, &RootController::followWaitingPress);
    // A changing line's mark is the member's own: it leaves with their tokens, whichever way they
    // went, so that nobody else's end of a line reports it.
    connect(&manager_, &AppManager::usernameChanged, this, [this] {
        followMember();
        if (kept_ && manager_.username().isEmpty()) kept_->memberLeft();
    });
    // The window begins on the tabs (signed in) or on the sign-in screen (nobody is).
    vpn_.setSignedInMember(signedIn() && !manager_.username().isEmpty()
                               ? std::optional<std::string>(manager_.username().toStdString())
                               : std::nullopt);
    // The tunnel is up when vpnd says so: the connected look shows at once, not under the connect
    // popup until the attempt's next poll.
    connect(&connection_, &ConnectionState::statusChanged, this, [this] {
        if (connection_.isConnected() && manager_.isRootPopup() &&
            manager_.rootPopup().kind() == PopupKind::Connect)
            manager_.showPopup(PopupType::empty());
    });
    // A question or message of the screen that has gone goes with it; progress stays until its owner
    // ends it.
    connect(&manager_, &AppManager::rootViewChanged, this, [this] {
        followMember();
        // However the member was signed out (a refused token among the ways), no connect attempt
        // goes on for nobody; a connected line stays, as a sign-out leaves it.
        if (!signedIn()) endAttempt({});
        // The member's line an earlier run could not report is reported with their tokens, once
        // the start has adopted what vpnd runs.
        else if (kept_)
            background(
                [kept = kept_, vpn = &vpn_, api = &api_] {
                    vpn->waitForAdoption();
                    kept->reportLeftOver(*api, {});
                },
                {});
        if (!manager_.isRootPopup()) return;
        switch (manager_.rootPopup().kind()) {
        case PopupKind::Indicator:
        case PopupKind::Disconnect:
        case PopupKind::Connect:
            return;
        default:
            manager_.showPopup(PopupType::empty());
        }
    });
}

RootController::~RootController() {
    tasks_.stopAll();
    quitting();
    if (current == this) current = nullptr;
}

void RootController::quitting() {
    // An attempt still on its way ends first, as at any other stop, but a line vpnd reports
    // connected stays up.
    connection_.stop();
    connectionUseCase()->endAttempt();
}

RootController* RootController::instance() {
    return current;
}

void RootController::setInstance(RootController* controller) {
    current = controller;
}

QString RootController::versionLabel() const {
    return QString::fromStdString(AppConstant::versionLabel());
}

void RootController::background(std::function<void()> work, std::function<void()> then) {
    tasks_.run([work = std::move(work)](std::stop_token) { work(); },
               [this, then = std::move(then)](Outcome<std::monostate>) {
                   if (then) then();
                   emit settled();
               });
}

std::shared_ptr<ConnectionUseCase> RootController::connectionUseCase() const {
    return std::make_shared<ConnectionUseCase>(
        ConnectionUseCase::Dependencies{&vpn_, &api_, &keychain_, &store_, &bridge_.notices(),
                                        &Clock::system(), &pool_, nullptr, connection_.attempt()});
}

void RootController::followMember() {
    const auto name = manager_.username().toStdString();
    // The sign-in screen may keep the last member's name: nobody's tokens report anything there. A
    // sign-out shows it before the member's line has ended (the tray's): their tokens, and so their
    // mark, go only with their name.
    if (name.empty())
        vpn_.setSignedInMember(std::nullopt);
    else if (signedIn())
        vpn_.setSignedInMember(name);
}

bool RootController::signedIn() const {
    return manager_.rootView() == RootStatus::Navigation;
}

// Each stop is first the connection state's transition: the press under way ends there.
void RootController::stopVPN(bool takeToken, std::function<void()> then) {
    connection_.stop();
    background([connection = connectionUseCase(), takeToken] { connection->stop(takeToken); },
               std::move(then));
}

void RootController::endAttempt(std::function<void()> then) {
    connection_.stop();
    background([connection = connectionUseCase()] { connection->endAttempt(); }, std::move(then));
}

// ---- the notifications ----

void RootController::handleConnectStatus(const ConnectReport& report) {
    // An attempt's progress and failure are the signed-in member's: over the sign-in screen they
    // would stand for an attempt that the sign-out has ended.
    if (!signedIn()) return;
    switch (report.status) {
    case vpncontrol::ConnectVPNStatus::disconnecting:
        return;
    case vpncontrol::ConnectVPNStatus::connecting:
        return showConnectPopup();
    case vpncontrol::ConnectVPNStatus::connected:
        // A question the member opened since vpnd's word (a sign-out's) waits for their answer.
        if (!askingTheMember()) manager_.showPopup(PopupType::empty());
        return;
    case vpncontrol::ConnectVPNStatus::disconnected:
        break;
    }
    // A cancelled attempt did not fail: the cancel has closed its popup already.
    if (report.error && wasCancelled(report.error)) return;
    if (report.error) {
        using Code = netext::VPNError::Code;
        const auto code = vpnErrorCode(report.error);
        manager_.showPopup(code == Code::anotherUserConnected ? PopupType::anotherUserConnected()
                                                              : failConnectPopup(report.error));
        // The system's tunnel configuration could not be read or written: the hand-off is
        // cleaned up too.
        if (code == Code::configurationReadWriteFailed) clearTokenHandOff();
        return;
    }
    if (report.failedStep) manager_.showPopup(PopupType::failConnect());
}

bool RootController::askingTheMember() const {
    if (!manager_.isRootPopup()) return false;
    switch (manager_.rootPopup().kind()) {
    case PopupKind::Logout:
    case PopupKind::Reset:
    case PopupKind::BottomSheet:
        return true;
    default:
        return false;
    }
}

void RootController::showConnectPopup() {
    vpncontrol::ConnectNotices* notices = &bridge_.notices();
    manager_.showPopup(PopupType::connect([notices] { notices->connectVPNCancel(); }));
}

void RootController::followWaitingPress() {
    if (connection_.waitingLine()) {
        if (showsWaitingPress_ || !signedIn()) return;
        showsWaitingPress_ = true;
        return showConnectPopup();
    }
    if (!showsWaitingPress_) return;
    const auto state = connection_.state();
    // Its check still runs: the press goes on under the popup.
    if (state == ConnectionState::Checking) return;
    showsWaitingPress_ = false;
    // Its attempt shows its own progress; a question or a disconnect takes the popup's place.
    if (state == ConnectionState::Connecting || state == ConnectionState::Switching) return;
    if (manager_.isRootPopup() && manager_.rootPopup().kind() == PopupKind::Connect)
        manager_.showPopup(PopupType::empty());
}

void RootController::handleConnectCancel() {
    manager_.showPopup(PopupType::empty());
    clearTokenHandOff();
}

void RootController::clearTokenHandOff() {
    KeyChainManager* keychain = &keychain_;
    const auto prefix = bundleIdentifier_;
    background(
        [keychain, prefix] {
            // Takes over a newer token the provider left before the file goes.
            (void)keychain->getToken();
            keychain->deleteTokenFile();
            if (prefix) keychain->remove(KeyChainManager::readQuery(*prefix, "cryption"));
        },
        {});
}

// ---- the disconnect shortcut ----

void RootController::disconnectByShortcut(Done done) {
    const auto current = vpn_.current();
    if (!current || !current->subID) {
        if (done) done();
        return;
    }
    manager_.showPopup(PopupType::disconnect());
    stopVPN(true, [this, done] {
        bridge_.notices().completeVPN(false, "");
        bridge_.notices().listRefresh();
        manager_.showPopup(PopupType::empty());
        if (done) done();
    });
}

// ---- the tab bar ----

void RootController::openTab(Tab::Value tab) {
    navigation_.setPath({});
    navigation_.setHistory({});
    manager_.selectTab(tab);
}

void RootController::openHomepage() const {
    openURL(AppConstant::homeURL(), opener_);
}

void RootController::confirmLogout() {
    QPointer<RootController> self(this);
    manager_.showPopup(PopupType::logout([self](bool confirmed) {
        if (self) self->logout(confirmed);
    }));
}

void RootController::logout(bool confirmed, Done done) {
    if (!confirmed) {
        if (done) done();
        return;
    }
    manager_.showPopup(PopupType::indicator());
    stopVPN(false, [this, done] {
        navigation_.setPath({});
        navigation_.setHistory({});
        manager_.logout();
        manager_.showPopup(PopupType::empty());
        if (done) done();
    });
}

void RootController::signOutAndDisconnect(Done done) {
    // The sign-in screen at once; the member's tokens go once the line has ended, as a changing
    // line's end is reported with them.
    manager_.setRoot(RootStatus::Login);
    manager_.showPopup(PopupType::indicator());
    stopVPN(true, [this, done] {
        manager_.logout();
        manager_.showPopup(PopupType::empty());
        if (done) done();
    });
}

// ---- the tab screens ----

void RootController::adoptMemberType() {
    const auto stored = store_.userMemberType();
    if (stored && !stored->empty()) {
        manager_.setUserMemberType(QString::fromStdString(*stored));
        if (*stored == memberTypeSub) manager_.setCurrentTab(Tab::Vpn);
        return;
    }
    manager_.setUserMemberType(QString::fromLatin1(memberTypeSub));
    manager_.setCurrentTab(Tab::Vpn);
}

} // namespace vorka::app
