#pragma once

#include "VORKA/app/AppEnums.h"
#include "VORKA/app/Navigation.h"
#include "VORKA/app/PopupModel.h"
#include "VORKA/app/PopupType.h"
#include "VORKA/app/WorkPool.h"
#include "platform/log/Log.h"

#include <QObject>
#include <QProperty>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorka::api {
class APIManager;
}

namespace vorka::app {

class CoreDataManager;
class KeyChainManager;
class NavigationManager;

// The state the whole window shares (root screen, tab, root popup, display flags, the member, the
// shortcuts), used on the GUI thread.
class AppManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRootPopup READ isRootPopup WRITE setIsRootPopup NOTIFY isRootPopupChanged)
    Q_PROPERTY(vorka::app::PopupModel* rootPopup READ rootPopupModel CONSTANT)
    Q_PROPERTY(vorka::app::RootStatus::Value rootView READ rootView WRITE setRootView NOTIFY rootViewChanged)
    Q_PROPERTY(vorka::app::Tab::Value currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(
        QString userMemberType READ userMemberType WRITE setUserMemberType NOTIFY userMemberTypeChanged)
    // What the current tab shows under its stack; follows the tab and the member.
    Q_PROPERTY(vorka::app::Navigation tabRoot READ tabRoot NOTIFY tabRootChanged)
    // The empty text when no shortcut is set.
    Q_PROPERTY(QString connectShortcut READ connectShortcutText WRITE setConnectShortcutText NOTIFY
                   connectShortcutChanged)
    Q_PROPERTY(QString disconnectShortcut READ disconnectShortcutText WRITE setDisconnectShortcutText NOTIFY
                   disconnectShortcutChanged)

public:
    struct Dependencies {
        // Each required: a null one is a MissingDependency.
        KeyChainManager* keychain = nullptr;
        CoreDataManager* store = nullptr;
        api::APIManager* api = nullptr;
        NavigationManager* navigation = nullptr;
        work::Executor* pool = nullptr;
        log::Logger* logger = nullptr; // the process log when null
    };

    // Loads the shortcuts and the member's ID from the store.
    explicit AppManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AppManager() override;

    void setRoot(RootStatus::Value root);
    // Hides the current popup, keeps the new one and shows it unless it is the empty one.
    void showPopup(PopupType popup);
    void selectTab(Tab::Value tab);
    // Signs the member out of the app; the VPN, the popup and the hand-off file stay as they are. The
    // screen changes at once; the token item and the member's row go in the background, and
    // `signedOut` follows on the GUI thread once they have.
    Q_INVOKABLE void logout() { logout({}); }
    void logout(std::function<void()> signedOut);
    // Runs `then` on the GUI thread once every sign-out's clean-up has ended (at once when none
    // runs): a sign-in that stores its token and row before would lose them to that clean-up.
    void afterSignOut(std::function<void()> then);

    const PopupType& rootPopup() const { return popupModel_->popup(); }
    PopupModel* rootPopupModel() const { return popupModel_; }

    bool isRootPopup() const { return isRootPopup_; }
    void setIsRootPopup(bool value) { isRootPopup_ = value; }
    RootStatus::Value rootView() const { return rootView_; }
    void setRootView(RootStatus::Value value) { rootView_ = value; }
    Tab::Value currentTab() const { return currentTab_; }
    void setCurrentTab(Tab::Value value) { currentTab_ = value; }
    QString username() const { return username_; }
    void setUsername(const QString& value) { username_ = value; }
    QString userMemberType() const { return userMemberType_; }
    void setUserMemberType(const QString& value) { userMemberType_ = value; }
    Navigation tabRoot() const { return tabRoot_; }
    std::optional<QString> connectShortcut() const { return connectShortcut_; }
    void setConnectShortcut(std::optional<QString> key) { connectShortcut_ = std::move(key); }
    std::optional<QString> disconnectShortcut() const { return disconnectShortcut_; }
    void setDisconnectShortcut(std::optional<QString> key) { disconnectShortcut_ = std::move(key); }

signals:
    void isRootPopupChanged();
    void rootViewChanged();
    void currentTabChanged();
    void usernameChanged();
    void userMemberTypeChanged();
    void tabRootChanged();
    void connectShortcutChanged();
    void disconnectShortcutChanged();

private:
    QString connectShortcutText() const { return connectShortcut_.value().value_or(QString()); }
    void setConnectShortcutText(const QString& text);
    QString disconnectShortcutText() const { return disconnectShortcut_.value().value_or(QString()); }
    void setDisconnectShortcutText(const QString& text);
    void updateTabRoot();

    KeyChainManager& keychainManager_;
    CoreDataManager& dataManager_;
    api::APIManager& apiManager_;
    NavigationManager& navigation_;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppManager, bool, isRootPopup_, false,
                                         &AppManager::isRootPopupChanged)
    PopupModel* popupModel_;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppManager, RootStatus::Value, rootView_, RootStatus::Splash,
                                         &AppManager::rootViewChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppManager, Tab::Value, currentTab_, Tab::Home,
                                         &AppManager::currentTabChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppManager, QString, username_, &AppManager::usernameChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppManager, QString, userMemberType_, &AppManager::userMemberTypeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppManager, std::optional<QString>, connectShortcut_,
                               &AppManager::connectShortcutChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppManager, std::optional<QString>, disconnectShortcut_,
                               &AppManager::disconnectShortcutChanged)
    Navigation tabRoot_;
    log::Logger& logger_;
    int signOutsRunning_ = 0;                         // GUI thread only
    std::vector<std::function<void()>> afterSignOut_; // GUI thread only
    BackgroundTasks tasks_;                           // last: stopped before the rest goes
};

} // namespace vorka::app
