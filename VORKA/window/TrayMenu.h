#pragma once

#include <QString>

#include <vector>

namespace vorka::app {

// One entry of the tray item's menu.
struct TrayMenuEntry {
    enum class Action { spacer, open, setting, login, homepage, logout, separator, exit };
    Action action;
    QString title; // in the member's language; empty for the spacer and the separator

    bool operator==(const TrayMenuEntry&) const = default;
};

// The tray menu for a member who is signed in or not, in the order it is shown. The spacer keeps
// the menu at least trayMenuMinimumWidth wide and draws nothing.
std::vector<TrayMenuEntry> trayMenuEntries(bool signedIn);

inline constexpr int trayMenuMinimumWidth = 140;

} // namespace vorka::app
