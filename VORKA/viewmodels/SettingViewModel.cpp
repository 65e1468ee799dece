/*
 * Loads the stored settings and the login item's state into bindable properties, and writes them
 * back when the member saves. Shortcuts are held as indexes into keys() but stored as the key's
 * text, so the constructor and saveShortcuts translate between the two. The reset takes another
 * path: a popup asks first, then resetVPN starts a flow on the runner that does not need this view
 * model to stay alive.
 */
#include "VORKA/viewmodels/SettingViewModel.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/usecases/SettingsUseCase.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/ConnectionOutput.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "api/operations/APIManager.h"
#include "platform/desktop/LoginItem.h"
#include "platform/notify/MainQueue.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QPointer>

#include <system_error>

namespace vorka::app {

namespace {

std::shared_ptr<desktop::LoginItem> appLoginItem() {
    // The path can only be asked for once an application object exists; without one it is empty.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return std::make_shared<desktop::LoginItem>(AppConstant::bundleIdentifier(), program.toStdString());
}

} // namespace

// The position is what the index properties hold, so "Q" is 11. Entry 0 doubles as the translation
// id of its label.
const std::vector<std::string>& SettingViewModel::keys() {
    static const std::vector<std::string> list{"Not_Use", "1", "2", "3", "4", "5", "6", "7",
                                               "8",       "9", "0", "Q", "W", "A", "S"};
    return list;
}

SettingViewModel::SettingViewModel(Dependencies dependencies, Options options, QObject* parent)
    : ViewModel(std::move(dependencies), parent),
      loginItem_(options.loginItem ? std::move(options.loginItem) : appLoginItem()),
      flows_(options.flows ? *options.flows : flowRunner()) {
    const QStringList list = keyList();
    // A stored key that is not in the list counts as no choice.
    const auto indexOf = [&list](const std::optional<std::string>& stored) -> std::optional<int> {
        if (!stored) return std::nullopt;
        const int index = static_cast<int>(list.indexOf(QString::fromStdString(*stored)));
        return index < 0 ? std::nullopt : std::optional<int>(index);
    };
    const auto settings = SettingsUseCase(dataManager()).stored();
    indexConnect_ = indexOf(settings.connectShortcut);
    indexDisconnect_ = indexOf(settings.disconnectShortcut);
    isCheckStartup_ = isLoginItemEnabled();
    isAutoLogin_ = settings.autoLogin;
}

SettingViewModel::~SettingViewModel() = default;

// Same order and length as keys(), so an index means the same in both; only entry 0 is translated.
QStringList SettingViewModel::keyList() const {
    QStringList list;
    for (const auto& key : keys())
        list.push_back(list.isEmpty() ? qtTrId(key.c_str()) : QString::fromStdString(key));
    return list;
}

// ---- save ----

std::optional<SettingViewModel::Shortcuts> SettingViewModel::saveShortcuts() {
    // No choice, entry 0 and an index outside the list all come out as no shortcut.
    const auto keyAt = [](std::optional<int> index) -> std::optional<std::string> {
        const int i = index.value_or(0);
        if (i <= 0 || i >= static_cast<int>(keys().size())) return std::nullopt;
        return keys()[static_cast<std::size_t>(i)];
    };
    const auto connect = keyAt(indexConnect_);
    const auto disconnect = keyAt(indexDisconnect_);
    // Two shortcuts left unset do not conflict; they are stored as none.
    if (connect && disconnect && *connect == *disconnect) return std::nullopt;

    SettingsUseCase(dataManager()).saveShortcuts(connect, disconnect);
    return Shortcuts{connect, disconnect};
}

void SettingViewModel::save() {
    // An empty result means a conflict, not that no key was chosen; in that case the stored
    // shortcuts and those the manager holds both stay as they were.
    if (const auto shortcuts = saveShortcuts()) {
        manager().showPopup(PopupType::saveSetting());
        const auto key = [](const std::optional<std::string>& text) -> std::optional<QString> {
            return text ? keyEquivalent(QString::fromStdString(*text)) : std::nullopt;
        };
        manager().setConnectShortcut(key(shortcuts->first));
        manager().setDisconnectShortcut(key(shortcuts->second));
    } else {
        manager().showPopup(PopupType::shortcutFail());
    }
    // The check boxes are applied also when the shortcuts conflict.
    toggleLoginItem();
    SettingsUseCase(dataManager()).saveAutoLogin(isAutoLogin_);
}

bool SettingViewModel::isLoginItemEnabled() const {
    return loginItem_->isEnabled();
}

// Brings the entry in line with the check box rather than flipping it, so saving twice asks for
// the same state.
void SettingViewModel::toggleLoginItem() {
    try {
        if (isCheckStartup_)
            loginItem_->registerItem();
        else
            loginItem_->unregisterItem();
    } catch (const std::system_error&) {
        // Silent: the box keeps the member's choice and the next save tries again.
    }
}

// ---- reset ----

std::string SettingViewModel::serviceHelpURL() {
    return AppConstant::homeURL() + "/help/linux-vpn-service";
}

void SettingViewModel::openSystemSettings() {
    openURL(serviceHelpURL());
}

void SettingViewModel::showResetPopup() {
    // The popup may be answered after this screen has gone; the pointer is then null and the
    // answer does nothing.
    QPointer<SettingViewModel> self(this);
    manager().showPopup(PopupType::reset([self](bool confirmed) {
        if (confirmed && self) self->resetVPN();
    }));
}

void SettingViewModel::resetVPN() {
    postPopup(PopupType::indicator());
    // Read before the line is stopped below and copied into the flow, so the reset still knows
    // which line was in use.
    const auto current = vpnManager().current();
    const std::optional<std::string> subID = current ? current->subID : std::nullopt;

    auto output = std::make_shared<ConnectionOutput>(manager(), mainQueue());
    QPointer<SettingViewModel> self(this);
    // Set before the output is moved into the use case. The opener is copied because the help page
    // must still open when the view model has gone.
    output->openHelp = [self, opener = opener()] {
        if (self)
            self->openSystemSettings();
        else
            app::openURL(serviceHelpURL(), opener);
    };
    connectionState().stop(); // the reset stops the line too
    // The flow owns the use case and captures nothing of this object, so leaving the screen does
    // not cut the reset short.
    flows_.run([connection = connectionUseCase(std::move(output)), subID](std::stop_token token) {
        connection->reset(token, subID);
    });
}

} // namespace vorka::app
