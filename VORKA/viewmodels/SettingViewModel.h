#pragma once

#include "VORKA/viewmodels/ViewModel.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vorka::desktop {
class LoginItem;
}

namespace vorka::app {

class FlowRunner;

// The settings screen: automatic sign-in, start at login, the connect and disconnect shortcuts,
// and the reset of the VPN configuration. Nothing takes effect before save.
class SettingViewModel : public vorka::app::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScreenModels makes it for a screen")
    Q_PROPERTY(QStringList keyList READ keyList CONSTANT)
    Q_PROPERTY(bool isShowConnectList READ isShowConnectList WRITE setIsShowConnectList NOTIFY
                   isShowConnectListChanged)
    // -1 for no choice.
    Q_PROPERTY(int indexConnect READ indexConnectValue WRITE setIndexConnectValue NOTIFY indexConnectChanged)
    Q_PROPERTY(bool isShowDisconnectList READ isShowDisconnectList WRITE setIsShowDisconnectList NOTIFY
                   isShowDisconnectListChanged)
    Q_PROPERTY(int indexDisconnect READ indexDisconnectValue WRITE setIndexDisconnectValue NOTIFY
                   indexDisconnectChanged)
    Q_PROPERTY(bool isAutoLogin READ isAutoLogin WRITE setIsAutoLogin NOTIFY isAutoLoginChanged)
    Q_PROPERTY(bool isCheckStartup READ isCheckStartup WRITE setIsCheckStartup NOTIFY isCheckStartupChanged)

public:
    struct Options {
        // The start-at-login entry; the app's autostart entry when null.
        std::shared_ptr<desktop::LoginItem> loginItem;
        FlowRunner* flows = nullptr; // the process's runner when null
    };

    // The shortcut keys to store: connect, disconnect; none when there is none.
    using Shortcuts = std::pair<std::optional<std::string>, std::optional<std::string>>;

    SettingViewModel(Dependencies dependencies, Options options, QObject* parent = nullptr);
    ~SettingViewModel() override;

    // Entry 0 is "no shortcut".
    static const std::vector<std::string>& keys();
    QStringList keyList() const;

    bool isShowConnectList() const { return isShowConnectList_; }
    void setIsShowConnectList(bool value) { isShowConnectList_ = value; }
    bool isShowDisconnectList() const { return isShowDisconnectList_; }
    void setIsShowDisconnectList(bool value) { isShowDisconnectList_ = value; }
    std::optional<int> indexConnect() const { return indexConnect_; }
    void setIndexConnect(std::optional<int> value) { indexConnect_ = value; }
    std::optional<int> indexDisconnect() const { return indexDisconnect_; }
    void setIndexDisconnect(std::optional<int> value) { indexDisconnect_ = value; }
    bool isAutoLogin() const { return isAutoLogin_; }
    void setIsAutoLogin(bool value) { isAutoLogin_ = value; }
    bool isCheckStartup() const { return isCheckStartup_; }
    void setIsCheckStartup(bool value) { isCheckStartup_ = value; }

    // The save button.
    Q_INVOKABLE void save();
    // Stores the chosen shortcuts; none (and nothing stored) when both are the same key.
    std::optional<Shortcuts> saveShortcuts();
    void toggleLoginItem();
    bool isLoginItemEnabled() const;
    // The reset button: the two-button reset question; OK starts resetVPN.
    Q_INVOKABLE void showResetPopup();
    // The confirmed reset: profiles removed, the line reported when marked, the service asked to
    // stop; the indicator, then the outcome's popup. Runs on by itself once started.
    Q_INVOKABLE void resetVPN();
    // Where resetFail's button leads: how to enable the VPN service.
    Q_INVOKABLE void openSystemSettings();
    static std::string serviceHelpURL();

signals:
    void isShowConnectListChanged();
    void isShowDisconnectListChanged();
    void indexConnectChanged();
    void indexDisconnectChanged();
    void isAutoLoginChanged();
    void isCheckStartupChanged();

private:
    int indexConnectValue() const { return indexConnect_.value().value_or(-1); }
    void setIndexConnectValue(int value) {
        setIndexConnect(value < 0 ? std::nullopt : std::optional<int>(value));
    }
    int indexDisconnectValue() const { return indexDisconnect_.value().value_or(-1); }
    void setIndexDisconnectValue(int value) {
        setIndexDisconnect(value < 0 ? std::nullopt : std::optional<int>(value));
    }

    std::shared_ptr<desktop::LoginItem> loginItem_;
    FlowRunner& flows_;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SettingViewModel, bool, isShowConnectList_, false,
                                         &SettingViewModel::isShowConnectListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SettingViewModel, std::optional<int>, indexConnect_,
                               &SettingViewModel::indexConnectChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SettingViewModel, bool, isShowDisconnectList_, false,
                                         &SettingViewModel::isShowDisconnectListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SettingViewModel, std::optional<int>, indexDisconnect_,
                               &SettingViewModel::indexDisconnectChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SettingViewModel, bool, isAutoLogin_, false,
                                         &SettingViewModel::isAutoLoginChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SettingViewModel, bool, isCheckStartup_, false,
                                         &SettingViewModel::isCheckStartupChanged)
};

} // namespace vorka::app
