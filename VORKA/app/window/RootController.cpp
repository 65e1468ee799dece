/*
 * Turns VPN, logout and popup notifications into popups and state changes on the app manager, and
 * carries out the window's own actions, such as changing tab, logging out and disconnecting by
 * shortcut. A notification passes through observe() to a handler on this object's thread. Work
 * that may block, such as the disconnect or a keychain read, goes through background(), whose
 * second callback returns to this thread to update the screens. That work captures the long-lived
 * managers by pointer and never this object.
 */
#include "VORKA/app/window/RootController.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/PopupType.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/AppConstant.h"
#include "platform/netext/VPNError.h"
#include "platform/netext/VpndProtocol.h"
#include "vpncontrol/VPNManager.h"
#include "vpncontrol/VPNType.h"

#include <QPointer>

#include <exception>
#include <optional>

namespace vorka::app {

namespace {

// Not owned: setInstance() fills it and the destructor clears it, so it is null until a controller
// has been set.
RootController* current = nullptr;

constexpr const char* memberTypeSub = "sub";

// The code of a tunnel configuration error; none for any other error.
std::optional<netext::VPNError::Code> vpnErrorCode(const std::exception_ptr& error) {
    // An exception_ptr shows its type only when rethrown, so the error is thrown again just to be
    // caught by type. A plain std::runtime_error lands in the second catch and gives no code. The
    // pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const netext::VPNError& e) {
        return e.code();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Each collaborator that is not passed in falls back to the app's shared one. The bundle
// identifier has three outcomes: a given one is used as it is, none given with useBundleIdentifier
// set takes the app's, and none given without it stays empty, in which case clearTokenHandOff()
// leaves the key item alone.
RootController::RootController(Dependencies d, QObject* parent)
    : QObject(parent), manager_(d.manager ? *d.manager : AppManager::shared()),
      navigation_(d.navigation ? *d.navigation : NavigationManager::shared()),
      vpn_(d.vpn ? *d.vpn : vpncontrol::VPNManager::shared()),
      keychain_(d.keychain ? *d.keychain : KeyChainManager::shared()),
      store_(d.store ? *d.store : CoreDataManager::shared()),
      notifications_(d.notifications ? *d.notifications : notify::NotificationCenter::shared()),
      bridge_(d.bridge ? *d.bridge : NotificationBridge::shared()),
      bundleIdentifier_(d.useBundleIdentifier && !d.bundleIdentifier ? AppConstant::bundleIdentifier()
                                                                     : d.bundleIdentifier),
      opener_(std::move(d.opener)) {
    // The handlers capture this plainly because observe() checks that the controller still exists
    // before it calls them.
    observe(NotificationName::vpnStatusDidChange,
            [this](const notify::Notification& n) { handleVPNStatusChange(n); });
    observe(vpncontrol::notification::connectVPNStatus,
            [this](const notify::Notification& n) { handleConnectStatus(n); });
    observe(vpncontrol::notification::connectVPNCancel,
            [this](const notify::Notification&) { handleConnectCancel(); });
    observe(NotificationName::logout, [this](const notify::Notification&) { handleLogout(); });
    connect(&bridge_, &NotificationBridge::pushPopup, this, &RootController::handlePushPopup);
    // A question or message of the screen that has gone goes with it; progress stays until its owner
    // ends it.
    connect(&manager_, &AppManager::rootViewChanged, this, [this] {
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

// Observers go first so that no new notification starts work, then stopAll() waits for the pieces
// under way while the members still exist. The static pointer is cleared only if it still names
// this controller, so a replacement set earlier stays.
RootController::~RootController() {
    observations_.clear();
    tasks_.stopAll();
    if (current == this) current = nullptr;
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

// Runs the handler inline when the delivery is already on this object's thread and queues it
// otherwise.
void RootController::observe(const char* name, notify::NotificationCenter::Handler handler) {
    QPointer<RootController> self(this);
    observations_.push_back(notifications_.addObserver(name, [self, handler](const notify::Notification& n) {
        if (!self) return;
        // The centre delivers on its main queue; where that is not this thread, hop over.
        QMetaObject::invokeMethod(
            self.data(),
            [self, handler, n] {
                // The notification is copied into this call, since a queued call outlives the
                // reference the centre passed. The second check covers a controller deleted while
                // the call waited.
                if (self) handler(n);
            },
            Qt::AutoConnection);
    }));
}

// Runs work on the pool and then `then` on this object's thread. The outcome is not looked at, so
// `then` and settled() follow even when work threw; neither comes once the controller is going.
// Work does not see the stop token, so the destructor waits for it to finish by itself.
void RootController::background(std::function<void()> work, std::function<void()> then) {
    tasks_.run([work = std::move(work)](std::stop_token) { work(); },
               [this, then = std::move(then)](Outcome<std::monostate>) {
                   if (then) then();
                   emit settled();
               });
}

// ---- the notifications ----

void RootController::handleVPNStatusChange(const notify::Notification& n) {
    // The pointer form of any_cast gives null for another type, so a notification that carries no
    // VPNStatus is ignored.
    if (const auto* status = std::any_cast<netext::VPNStatus>(&n.object)) vpn_.setVPNStatus(*status);
}

// Only the disconnected status gets past the switch, to find out why the connection ended. An
// error under errorKey is looked at first and settles the matter; failurKey counts only without
// one. With neither, the popup on screen stays as it is.
void RootController::handleConnectStatus(const notify::Notification& n) {
    const auto* status = std::any_cast<vpncontrol::ConnectVPNStatus>(&n.object);
    if (!status) return;
    switch (*status) {
    case vpncontrol::ConnectVPNStatus::disconnecting:
        return;
    case vpncontrol::ConnectVPNStatus::connecting: {
        // The popup may outlive this controller, so its callback captures the centre rather than
        // this. The cancel comes back as a notification and ends in handleConnectCancel().
        notify::NotificationCenter* center = &notifications_;
        manager_.showPopup(
            PopupType::connect([center] { center->post(vpncontrol::notification::connectVPNCancel); }));
        return;
    }
    case vpncontrol::ConnectVPNStatus::connected:
        manager_.showPopup(PopupType::empty());
        return;
    case vpncontrol::ConnectVPNStatus::disconnected:
        break;
    }
    if (const auto error = n.userInfo.find(vpncontrol::notification::errorKey); error != n.userInfo.end()) {
        if (const auto* thrown = std::any_cast<std::exception_ptr>(&error->second); thrown && *thrown) {
            using Code = netext::VPNError::Code;
            const auto code = vpnErrorCode(*thrown);
            // An empty code equals none of the enum values, so an error that is not a VPNError
            // shows the general failure popup.
            manager_.showPopup(code == Code::anotherUserConnected ? PopupType::anotherUserConnected()
                                                                  : PopupType::failConnect());
            // The system's tunnel configuration could not be read or written: the hand-off is
            // cleaned up too.
            if (code == Code::configurationReadWriteFailed) clearTokenHandOff();
            return;
        }
    }
    if (const auto failur = n.userInfo.find(vpncontrol::notification::failurKey);
        failur != n.userInfo.end()) {
        // The text itself is not shown; that a string is there is enough.
        if (std::any_cast<std::string>(&failur->second)) manager_.showPopup(PopupType::failConnect());
    }
}

void RootController::handleConnectCancel() {
    manager_.showPopup(PopupType::empty());
    clearTokenHandOff();
}

void RootController::handleLogout() {
    // This path starts no disconnect of its own, unlike logout() and signOutAndDisconnect().
    manager_.logout();
}

void RootController::handlePushPopup(const PopupType& popup) {
    manager_.showPopup(popup);
}

void RootController::clearTokenHandOff() {
    KeyChainManager* keychain = &keychain_;
    const auto prefix = bundleIdentifier_;
    background(
        [keychain, prefix] {
            // Takes over a newer token the provider left before the file goes.
            (void)keychain->getToken();
            keychain->deleteTokenFile();
            // The key item goes last because getToken() above needs it to open the hand-off file.
            if (prefix) keychain->remove(KeyChainManager::readQuery(*prefix, "cryption"));
        },
        {});
}

// ---- the disconnect shortcut ----

void RootController::disconnectByShortcut(Done done) {
    // With no current connection, or one without a subID, there is nothing to disconnect and done
    // runs inline, before this method returns. Otherwise it runs later from the event loop.
    const auto current = vpn_.current();
    if (!current || !current->subID) {
        if (done) done();
        return;
    }
    manager_.showPopup(PopupType::disconnect());
    vpncontrol::VPNManager* vpn = &vpn_;
    KeyChainManager* keychain = &keychain_;
    background(
        [vpn, keychain] {
            // The token is read after the disconnect so that one the provider renewed while it ran
            // is taken into the keyring item. Only that side effect is wanted, hence the dropped
            // result.
            vpn->disconnect();
            (void)keychain->getToken();
        },
        [this, done] {
            notifications_.post(vpncontrol::notification::completeVPN, false,
                                {{vpncontrol::notification::publicIPKey, std::string()}});
            notifications_.post(NotificationName::listRefresh);
            manager_.showPopup(PopupType::empty());
            if (done) done();
        });
}

// ---- the tab bar ----

void RootController::openTab(Tab::Value tab) {
    // Path and history are emptied before the switch so that no screen pushed under the old tab is
    // carried into the new one.
    navigation_.setPath({});
    navigation_.setHistory({});
    manager_.selectTab(tab);
}

void RootController::openHomepage() const {
    openURL(AppConstant::homeURL(), opener_);
}

void RootController::confirmLogout() {
    // The popup holds this callback and may outlive the controller, hence the guarded pointer. A
    // refusal is passed on too; logout() then changes nothing.
    QPointer<RootController> self(this);
    manager_.showPopup(PopupType::logout([self](bool confirmed) {
        if (self) self->logout(confirmed);
    }));
}

// The account is signed out only after the disconnect has ended, with the indicator up until then;
// signOutAndDisconnect() does it the other way round.
void RootController::logout(bool confirmed, Done done) {
    if (!confirmed) {
        if (done) done();
        return;
    }
    manager_.showPopup(PopupType::indicator());
    vpncontrol::VPNManager* vpn = &vpn_;
    background([vpn] { vpn->disconnect(); },
               [this, done] {
                   navigation_.setPath({});
                   navigation_.setHistory({});
                   manager_.logout();
                   // The indicator is one of the popups the rootViewChanged handler leaves
                   // standing, so it has to be closed here.
                   manager_.showPopup(PopupType::empty());
                   if (done) done();
               });
}

void RootController::signOutAndDisconnect(Done done) {
    // Signing out first takes the account off at once, while the disconnect still runs behind the
    // indicator.
    manager_.logout();
    manager_.showPopup(PopupType::indicator());
    vpncontrol::VPNManager* vpn = &vpn_;
    KeyChainManager* keychain = &keychain_;
    background(
        [vpn, keychain] {
            vpn->disconnect();
            (void)keychain->getToken();
        },
        [this, done] {
            manager_.showPopup(PopupType::empty());
            if (done) done();
        });
}

// ---- the tab screens ----

void RootController::adoptMemberType() {
    // A missing or empty stored type counts as "sub": the type is set and the VPN tab chosen. Any
    // other stored type is adopted without touching the current tab.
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
