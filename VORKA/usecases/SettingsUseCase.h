#pragma once

#include <optional>
#include <string>

namespace vorka::app {

class CoreDataManager;

// The settings screen's choices kept in the local store: the connect and disconnect shortcuts and
// whether the member stays signed in.
class SettingsUseCase {
public:
    struct Settings {
        std::optional<std::string> connectShortcut;
        std::optional<std::string> disconnectShortcut;
        bool autoLogin = false;
    };

    explicit SettingsUseCase(CoreDataManager& store) : store_(store) {}

    Settings stored() const;
    // None clears that shortcut.
    void saveShortcuts(const std::optional<std::string>& connect,
                       const std::optional<std::string>& disconnect);
    void saveAutoLogin(bool autoLogin);

private:
    CoreDataManager& store_;
};

} // namespace vorka::app
