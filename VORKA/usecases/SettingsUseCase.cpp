/*
 * Maps the stored setting to the screen's choices and writes them back, shortcuts and sign-in
 * choice separately.
 */
#include "VORKA/usecases/SettingsUseCase.h"

#include "VORKA/store/CoreDataManager.h"

namespace vorka::app {

SettingsUseCase::Settings SettingsUseCase::stored() const {
    Settings settings;
    // Without a stored setting the defaults stand: no shortcuts, autoLogin false.
    if (const auto setting = store_.fetchSetting()) {
        settings.connectShortcut = setting->shortcutConnect;
        settings.disconnectShortcut = setting->shortcutDisconnect;
        settings.autoLogin = setting->autoLogin;
    }
    return settings;
}

void SettingsUseCase::saveShortcuts(const std::optional<std::string>& connect,
                                    const std::optional<std::string>& disconnect) {
    // Both shortcuts are written on every call, so a caller changing one must pass the other too,
    // or it is cleared.
    if (connect)
        store_.setShortcutConnect(*connect);
    else
        store_.clearShortcutConnect();
    if (disconnect)
        store_.setShortcutDisconnect(*disconnect);
    else
        store_.clearShortcutDisconnect();
}

void SettingsUseCase::saveAutoLogin(bool autoLogin) {
    store_.setAutoLogin(autoLogin);
}

} // namespace vorka::app
