#include "VORKA/app/AppManager.h"
#include "platform/process/Required.h"

#include "VORKA/app/NavigationManager.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/Utility.h"
#include "api/operations/APIManager.h"

namespace vorka::app {

namespace {

std::optional<QString> keyOf(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    return keyEquivalent(QString::fromStdString(*stored));
}

} // namespace

AppManager::AppManager(Dependencies d, QObject* parent)
    : QObject(parent), keychainManager_(process::required(d.keychain, "AppManager", "keychain")),
      dataManager_(process::required(d.store, "AppManager", "store")),
      apiManager_(process::required(d.api, "AppManager", "api")),
      navigation_(process::required(d.navigation, "AppManager", "navigation")),
      popupModel_(new PopupModel([this] { setIsRootPopup(false); }, this)),
      logger_(d.logger ? *d.logger : log::Logger::shared()),
      tasks_(this, process::required(d.pool, "AppManager", "pool")) {
    if (const auto setting = dataManager_.fetchSetting()) {
        connectShortcut_ = keyOf(setting->shortcutConnect);
        disconnectShortcut_ = keyOf(setting->shortcutDisconnect);
    }
    username_ = QString::fromStdString(dataManager_.userID().value_or(""));
    tabRoot_ = Navigation::tabRoot(currentTab_.value(), userMemberType_.value(), username_.value());
    for (auto changed :
         {&AppManager::currentTabChanged, &AppManager::userMemberTypeChanged, &AppManager::usernameChanged})
        connect(this, changed, this, &AppManager::updateTabRoot);
}

AppManager::~AppManager() = default;

void AppManager::setRoot(RootStatus::Value root) {
    setRootView(root);
}

void AppManager::showPopup(PopupType popup) {
    setIsRootPopup(false);
    const bool show = popup.kind() != PopupKind::Empty;
    popupModel_->setPopup(std::move(popup));
    // The view eases the popup in over 0.2 s when the flag rises.
    if (show) setIsRootPopup(true);
}

void AppManager::selectTab(Tab::Value tab) {
    setCurrentTab(tab);
}

void AppManager::logout(std::function<void()> signedOut) {
    navigation_.setPath({});
    navigation_.setHistory({});
    setRoot(RootStatus::Login);
    apiManager_.setAccessToken(std::nullopt);
    apiManager_.setRefreshToken(std::nullopt);
    setCurrentTab(Tab::Home);
    setUsername({});
    setUserMemberType({});
    // The keyring answers over D-Bus and the store from disk, either of which may take its time;
    // a sign-in meanwhile waits in afterSignOut.
    ++signOutsRunning_;
    tasks_.run(
        [&keychain = keychainManager_, &store = dataManager_](std::stop_token) {
            keychain.deleteToken();
            const auto setting = store.fetchSetting();
            if (!setting || !setting->saveID) store.deleteAll(CoreDataManager::Entity::user);
        },
        [this, signedOut = std::move(signedOut)](Outcome<std::monostate> outcome) {
            if (!outcome.ok())
                logger_.write(log::Level::warning, "VORKA", "Session", "signing out left the member behind");
            if (signedOut) signedOut();
            if (--signOutsRunning_ > 0) return;
            auto waiting = std::move(afterSignOut_);
            afterSignOut_.clear();
            for (auto& then : waiting)
                then();
        });
}

void AppManager::afterSignOut(std::function<void()> then) {
    if (signOutsRunning_ == 0) return then();
    logger_.write(log::Level::debug, "VORKA", "Session", "the sign-in waits for the sign-out to end");
    afterSignOut_.push_back(std::move(then));
}

void AppManager::setConnectShortcutText(const QString& text) {
    setConnectShortcut(keyEquivalent(text));
}

void AppManager::setDisconnectShortcutText(const QString& text) {
    setDisconnectShortcut(keyEquivalent(text));
}

// Announced only when the screen changes: a new root makes a new screen.
void AppManager::updateTabRoot() {
    Navigation root = Navigation::tabRoot(currentTab_.value(), userMemberType_.value(), username_.value());
    if (root == tabRoot_) return;
    tabRoot_ = std::move(root);
    emit tabRootChanged();
}

} // namespace vorka::app
