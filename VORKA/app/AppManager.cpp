#include "VORKA/app/AppManager.h"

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
    : QObject(parent), keychainManager_(d.keychain ? *d.keychain : KeyChainManager::shared()),
      dataManager_(d.store ? *d.store : CoreDataManager::shared()),
      apiManager_(d.api ? *d.api : api::APIManager::shared()),
      navigation_(d.navigation ? *d.navigation : NavigationManager::shared()),
      popupModel_(new PopupModel([this] { setIsRootPopup(false); }, this)) {
    if (const auto setting = dataManager_.fetchSetting()) {
        connectShortcut_ = keyOf(setting->shortcutConnect);
        disconnectShortcut_ = keyOf(setting->shortcutDisconnect);
    }
    username_ = QString::fromStdString(dataManager_.userID().value_or(""));
}

AppManager::~AppManager() = default;

AppManager& AppManager::shared() {
    static AppManager instance(Dependencies{});
    return instance;
}

std::shared_ptr<api::TokenStorage> AppManager::sharedTokenStorage() {
    return std::shared_ptr<api::TokenStorage>(std::shared_ptr<void>(), &shared());
}

void AppManager::setRoot(RootStatus::Value root) {
    setIsShowScrollUp(false);
    setRootView(root);
    setIsShowTabShadow(true);
}

void AppManager::showPopup(PopupType popup) {
    setIsRootPopup(false);
    const bool show = popup.kind() != PopupKind::Empty;
    popupModel_->setPopup(std::move(popup));
    setIsShowScrollUp(false);
    // The view eases the popup in over 0.2 s when the flag rises.
    if (show) setIsRootPopup(true);
}

void AppManager::selectTab(Tab::Value tab) {
    setCurrentTab(tab);
    setIsShowScrollUp(false);
    setIsShowTabShadow(true);
}

void AppManager::logout() {
    setIsShowTabShadow(true);
    setIsShowSideMenu(false);
    setIsShowScrollUp(false);
    navigation_.setPath({});
    navigation_.setHistory({});
    setRoot(RootStatus::Login);
    keychainManager_.deleteToken();
    apiManager_.setAccessToken(std::nullopt);
    apiManager_.setRefreshToken(std::nullopt);
    const auto setting = dataManager_.fetchSetting();
    if (!setting || !setting->saveID) dataManager_.deleteAll(CoreDataManager::Entity::user);
    setCurrentTab(Tab::Home);
    setUsername({});
    setUserMemberType({});
}

void AppManager::saveRefreshToken(const std::optional<std::string>& token) {
    if (!token) return;
    keychainManager_.keepToken(*token);
}

void AppManager::saveAccessToken(const std::optional<std::string>& token) {
    std::lock_guard lock(tokenMutex_);
    accessToken_ = token;
}

std::optional<std::string> AppManager::loadRefreshToken() {
    return keychainManager_.getToken();
}

std::optional<std::string> AppManager::loadAccessToken() {
    std::lock_guard lock(tokenMutex_);
    return accessToken_;
}

void AppManager::setIsRootPopup(bool value) {
    if (isRootPopup_ == value) return;
    isRootPopup_ = value;
    emit isRootPopupChanged();
}

void AppManager::setRootView(RootStatus::Value value) {
    if (rootView_ == value) return;
    rootView_ = value;
    emit rootViewChanged();
}

void AppManager::setCurrentTab(Tab::Value value) {
    if (currentTab_ == value) return;
    currentTab_ = value;
    emit currentTabChanged();
}

void AppManager::setIsShowSideMenu(bool value) {
    if (isShowSideMenu_ == value) return;
    isShowSideMenu_ = value;
    emit isShowSideMenuChanged();
}

void AppManager::setIsShowScrollUp(bool value) {
    if (isShowScrollUp_ == value) return;
    isShowScrollUp_ = value;
    emit isShowScrollUpChanged();
}

void AppManager::setIsShowTabShadow(bool value) {
    if (isShowTabShadow_ == value) return;
    isShowTabShadow_ = value;
    emit isShowTabShadowChanged();
}

void AppManager::setUsername(const QString& value) {
    if (username_ == value) return;
    username_ = value;
    emit usernameChanged();
}

void AppManager::setUserMemberType(const QString& value) {
    if (userMemberType_ == value) return;
    userMemberType_ = value;
    emit userMemberTypeChanged();
}

void AppManager::setConnectShortcut(std::optional<QString> key) {
    if (connectShortcut_ == key) return;
    connectShortcut_ = std::move(key);
    emit connectShortcutChanged();
}

void AppManager::setDisconnectShortcut(std::optional<QString> key) {
    if (disconnectShortcut_ == key) return;
    disconnectShortcut_ = std::move(key);
    emit disconnectShortcutChanged();
}

void AppManager::setConnectShortcutText(const QString& text) {
    setConnectShortcut(keyEquivalent(text));
}

void AppManager::setDisconnectShortcutText(const QString& text) {
    setDisconnectShortcut(keyEquivalent(text));
}

} // namespace vorka::app
