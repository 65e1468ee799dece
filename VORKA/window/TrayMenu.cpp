/*
 * Lists the tray menu's entries as plain values, without touching a widget. Titles are looked up
 * at each call, so a rebuilt menu follows the translation installed by then.
 */
#include "VORKA/window/TrayMenu.h"

#include <QtGlobal>

namespace vorka::app {

// Signed in gives seven entries, signed out six: Setting and Login share the third place, and
// Logout is added only when signed in.
std::vector<TrayMenuEntry> trayMenuEntries(bool signedIn) {
    using A = TrayMenuEntry::Action;
    std::vector<TrayMenuEntry> entries{{A::spacer, {}}, {A::open, qtTrId("Open")}};
    if (signedIn)
        entries.push_back({A::setting, qtTrId("Setting")});
    else
        entries.push_back({A::login, qtTrId("Login")});
    entries.push_back({A::homepage, qtTrId("Homepage") + QLatin1Char(' ') + qtTrId("Go_To_System")});
    if (signedIn) entries.push_back({A::logout, qtTrId("Logout")});
    entries.push_back({A::separator, {}});
    entries.push_back({A::exit, qtTrId("Exit")});
    return entries;
}

} // namespace vorka::app
