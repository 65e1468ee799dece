#pragma once

#include "VORKA/app/AppEnums.h"
#include "VORKA/app/PopupModel.h"
#include "VORKA/app/PopupType.h"
#include "api/transport/TokenStorage.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorka::api {
class APIManager;
}

namespace vorka::app {

class CoreDataManager;
class KeyChainManager;
class NavigationManager;

// The state the whole window shares (root screen, tab, root popup, display flags, the member, the
// shortcuts) and the app's token storage for the API client. Everything but the token storage is
// used on the GUI thread; the token storage is called from the API client's threads, so its access
// token is guarded.
class AppManager : public QObject, public api::TokenStorage {
    Q_OBJECT
    Q_PROPERTY(bool isRootPopup READ isRootPopup WRITE setIsRootPopup NOTIFY isRootPopupChanged)
    Q_PROPERTY(vorka::app::PopupModel* rootPopup READ rootPopupModel CONSTANT)
    Q_PROPERTY(vorka::app::RootStatus::Value rootView READ rootView WRITE setRootView NOTIFY rootViewChanged)
    Q_PROPERTY(vorka::app::Tab::Value currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(bool isShowSideMenu READ isShowSideMenu WRITE setIsShowSideMenu NOTIFY isShowSideMenuChanged)
    Q_PROPERTY(bool isShowScrollUp READ isShowScrollUp WRITE setIsShowScrollUp NOTIFY isShowScrollUpChanged)
    Q_PROPERTY(
        bool isShowTabShadow READ isShowTabShadow WRITE setIsShowTabShadow NOTIFY isShowTabShadowChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(
        QString userMemberType READ userMemberType WRITE setUserMemberType NOTIFY userMemberTypeChanged)
    // The empty text when no shortcut is set.
    Q_PROPERTY(QString connectShortcut READ connectShortcutText WRITE setConnectShortcutText NOTIFY
                   connectShortcutChanged)
    Q_PROPERTY(QString disconnectShortcut READ disconnectShortcutText WRITE setDisconnectShortcutText NOTIFY
                   disconnectShortcutChanged)

public:
    struct Dependencies {
        KeyChainManager* keychain = nullptr;     // KeyChainManager::shared() when null
        CoreDataManager* store = nullptr;        // CoreDataManager::shared() when null
        api::APIManager* api = nullptr;          // APIManager::shared() when null
        NavigationManager* navigation = nullptr; // NavigationManager::shared() when null
    };

    // Loads the shortcuts and the member's ID from the store.
    explicit AppManager(Dependencies dependencies, QObject* parent = nullptr);
    ~AppManager() override;

    // Made on first use, once, also when several threads ask at once.
    static AppManager& shared();
    // The shared instance as the API client's token storage (never deleted through it).
    static std::shared_ptr<api::TokenStorage> sharedTokenStorage();

    void setRoot(RootStatus::Value root);
    // Hides the current popup, keeps the new one and shows it unless it is the empty one.
    void showPopup(PopupType popup);
    void selectTab(Tab::Value tab);
    // Signs the member out of the app; the VPN, the popup and the hand-off file stay as they are.
    Q_INVOKABLE void logout();

    const PopupType& rootPopup() const { return popupModel_->popup(); }
    PopupModel* rootPopupModel() const { return popupModel_; }

    bool isRootPopup() const { return isRootPopup_; }
    void setIsRootPopup(bool value);
    RootStatus::Value rootView() const { return rootView_; }
    void setRootView(RootStatus::Value value);
    Tab::Value currentTab() const { return currentTab_; }
    void setCurrentTab(Tab::Value value);
    bool isShowSideMenu() const { return isShowSideMenu_; }
    void setIsShowSideMenu(bool value);
    bool isShowScrollUp() const { return isShowScrollUp_; }
    void setIsShowScrollUp(bool value);
    bool isShowTabShadow() const { return isShowTabShadow_; }
    void setIsShowTabShadow(bool value);
    QString username() const { return username_; }
    void setUsername(const QString& value);
    QString userMemberType() const { return userMemberType_; }
    void setUserMemberType(const QString& value);
    std::optional<QString> connectShortcut() const { return connectShortcut_; }
    void setConnectShortcut(std::optional<QString> key);
    std::optional<QString> disconnectShortcut() const { return disconnectShortcut_; }
    void setDisconnectShortcut(std::optional<QString> key);

    // TokenStorage: called from any thread.
    void saveRefreshToken(const std::optional<std::string>& token) override;
    void saveAccessToken(const std::optional<std::string>& token) override;
    std::optional<std::string> loadRefreshToken() override;
    std::optional<std::string> loadAccessToken() override;

signals:
    void isRootPopupChanged();
    void rootViewChanged();
    void currentTabChanged();
    void isShowSideMenuChanged();
    void isShowScrollUpChanged();
    void isShowTabShadowChanged();
    void usernameChanged();
    void userMemberTypeChanged();
    void connectShortcutChanged();
    void disconnectShortcutChanged();

private:
    QString connectShortcutText() const { return connectShortcut_.value_or(QString()); }
    void setConnectShortcutText(const QString& text);
    QString disconnectShortcutText() const { return disconnectShortcut_.value_or(QString()); }
    void setDisconnectShortcutText(const QString& text);

    KeyChainManager& keychainManager_;
    CoreDataManager& dataManager_;
    api::APIManager& apiManager_;
    NavigationManager& navigation_;

    bool isRootPopup_ = false;
    PopupModel* popupModel_;
    RootStatus::Value rootView_ = RootStatus::Splash;
    Tab::Value currentTab_ = Tab::Home;
    bool isShowSideMenu_ = false;
    bool isShowScrollUp_ = false;
    bool isShowTabShadow_ = true;
    QString username_;
    QString userMemberType_;
    std::optional<QString> connectShortcut_;
    std::optional<QString> disconnectShortcut_;

    mutable std::mutex tokenMutex_;
    std::optional<std::string> accessToken_;
};

} // namespace vorka::app
