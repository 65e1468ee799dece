/*
 * Checks the pure list behind the tray menu: which entries trayMenuEntries() gives for a signed-in
 * state, in what order and with what titles.
 */
#include "VORKA/window/TrayMenu.h"

#include <gtest/gtest.h>

namespace vorka::app {
namespace {

using A = TrayMenuEntry::Action;

// Drops the titles, so the order can be compared apart from the texts.
std::vector<A> actions(bool signedIn) {
    std::vector<A> out;
    for (const auto& entry : trayMenuEntries(signedIn))
        out.push_back(entry.action);
    return out;
}

TEST(TrayMenu, EntriesFollowTheSignedInState) {
    EXPECT_EQ(actions(false),
              (std::vector<A>{A::spacer, A::open, A::login, A::homepage, A::separator, A::exit}));
    EXPECT_EQ(actions(true), (std::vector<A>{A::spacer, A::open, A::setting, A::homepage, A::logout,
                                             A::separator, A::exit}));
}

TEST(TrayMenu, TitlesAreTheLocalisedKeysAndTheHomePageItemJoinsTwo) {
    // Without an installed language a key is its own text.
    const auto entries = trayMenuEntries(true);
    // The spacer and the separator carry empty titles, hence the first and the sixth string.
    std::vector<QString> titles;
    for (const auto& e : entries)
        titles.push_back(e.title);
    EXPECT_EQ(titles,
              (std::vector<QString>{"", "Open", "Setting", "Homepage Go_To_System", "Logout", "", "Exit"}));
}

} // namespace
} // namespace vorka::app
