#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorka::desktop {

// Start at login as the desktop does it: an XDG autostart entry "<id>.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
class LoginItem {
public:
    // configHome: the config folder to use; none reads XDG_CONFIG_HOME and HOME.
    LoginItem(std::string id, std::string program,
              std::optional<std::filesystem::path> configHome = std::nullopt);

    // The entry exists and is neither hidden nor switched off by the desktop.
    bool isEnabled() const;
    // Writes the entry (replacing one the user switched off). Throws std::system_error.
    void registerItem();
    // Removes the entry; a missing one is fine. Throws std::system_error.
    void unregisterItem();

    // The entry's path; none when no config folder is known.
    std::optional<std::filesystem::path> path() const;

    // A value for Exec=, quoted as the desktop entry format asks.
    static std::string quoteExec(const std::string& program);

private:
    std::string id_;
    std::string program_;
    std::optional<std::filesystem::path> configHome_;
};

} // namespace vorka::desktop
