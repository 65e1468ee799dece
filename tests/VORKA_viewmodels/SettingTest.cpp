/*
 * Checks the settings screen's view model together with the login item behind its start-at-login
 * box. For the saved settings, a test fills the store or a temporary config folder, builds a view
 * model, changes and saves it, then reads back the store, the app state or the autostart entry.
 * The VPN reset runs as a flow instead, so those tests wait for its last popup and then compare
 * the timeline, the requests the local service saw and the stops of the system unit.
 */
#include "DetailFixture.h"

#include "VORKA/viewmodels/SettingViewModel.h"
#include "platform/desktop/LoginItem.h"

#include <glib.h>

#include <fstream>

namespace vorka::test {
namespace {

using app::SettingViewModel;
using desktop::LoginItem;
namespace fs = std::filesystem;

class SettingTest : public DetailTest {
protected:
    // Lies in the test's temporary folder, so saving never touches the autostart entries of the
    // user who runs the tests.
    fs::path configHome() const { return temp.path() / "config"; }
    std::shared_ptr<LoginItem> loginItem() {
        return std::make_shared<LoginItem>("app.vorka.client", "/opt/vorka/bin/vorka", configHome());
    }
    // Each call builds a new screen over the same store and config folder, so what a second one
    // shows must have been saved by the first.
    std::unique_ptr<SettingViewModel> settings() {
        SettingViewModel::Options o;
        o.loginItem = loginItem();
        o.flows = runner.get();
        return std::make_unique<SettingViewModel>(deps(), std::move(o));
    }
    // The old settings row goes first, so a key passed as nullopt is truly absent and not left
    // over from the row before.
    void storeShortcuts(std::optional<std::string> connect, std::optional<std::string> disconnect) {
        store->deleteAll(app::CoreDataManager::Entity::setting);
        if (connect) store->setShortcutConnect(*connect);
        if (disconnect) store->setShortcutDisconnect(*disconnect);
    }
    static void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The unnamed stream replaces the old content and closes at the end of the statement, so
        // the text is on disk before the next read.
        std::ofstream(path) << text;
    }
};

// With 15 entries the last index is 14, the one for "S". "Z" is not in the list, and "q" finds
// nothing although "Q" is an entry.
TEST_F(SettingTest, TheStoredShortcutsPickTheirEntriesAndAKeyNotInTheListNone) {
    EXPECT_EQ(SettingViewModel::keys().size(), 15u);
    const struct {
        std::optional<std::string> connect, disconnect;
        std::optional<int> indexConnect, indexDisconnect;
    } rows[] = {
        {"W", std::nullopt, 12, std::nullopt},
        {"1", "S", 1, 14},
        {"Z", "q", std::nullopt, std::nullopt}, // exact entries only
    };
    for (const auto& row : rows) {
        storeShortcuts(row.connect, row.disconnect);
        auto vm = settings();
        EXPECT_EQ(vm->indexConnect(), row.indexConnect);
        EXPECT_EQ(vm->indexDisconnect(), row.indexDisconnect);
    }
}

// Two equal keys are a conflict: the stored and the live shortcuts both stay "1" and "2".
// Otherwise index 0 and no index both clear a shortcut, so choosing none twice is no conflict.
// Index 11 is stored as "Q" but reaches the app as "q".
TEST_F(SettingTest, SaveStoresTheShortcutsUnlessTheyConflictAndAlwaysTheCheckBoxes) {
    using K = std::optional<std::string>;
    const struct {
        const char* name;
        std::optional<int> connect, disconnect;
        app::PopupKind::Value popup;
        K storedConnect, storedDisconnect; // after the save
        std::optional<QString> appConnect, appDisconnect;
    } rows[] = {
        // Stored before each row: connect "1", disconnect "2"; the app's shortcuts "1" and "2".
        {"the same key twice", 3, 3, app::PopupKind::ShortcutFail, K("1"), K("2"), QString("1"),
         QString("2")},
        {"Q and none", 11, 0, app::PopupKind::SaveSetting, K("Q"), std::nullopt, QString("q"), std::nullopt},
        {"none and none", std::nullopt, 0, app::PopupKind::SaveSetting, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        storeShortcuts("1", "2");
        app->setConnectShortcut(QString("1"));
        app->setDisconnectShortcut(QString("2"));
        // The fixture records popups across the whole test, so each row starts from an empty list.
        popups.clear();
        auto vm = settings();
        vm->setIndexConnect(row.connect);
        vm->setIndexDisconnect(row.disconnect);
        vm->setIsAutoLogin(true);
        vm->save();

        EXPECT_EQ(popups, std::vector<app::PopupKind::Value>{row.popup});
        const auto stored = store->fetchSetting();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->shortcutConnect, row.storedConnect);
        EXPECT_EQ(stored->shortcutDisconnect, row.storedDisconnect);
        EXPECT_EQ(app->connectShortcut(), row.appConnect);
        EXPECT_EQ(app->disconnectShortcut(), row.appDisconnect);
        EXPECT_TRUE(stored->autoLogin) << "stored also on a conflict";
    }

    // No settings row and nothing chosen: nothing to clear; the check box makes the row.
    store->deleteAll(app::CoreDataManager::Entity::setting);
    auto vm = settings();
    vm->save();
    const auto stored = store->fetchSetting();
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->shortcutConnect);
    EXPECT_FALSE(stored->autoLogin);
}

TEST_F(SettingTest, StartAtLoginIsAnAutostartEntryTheDesktopReads) {
    const fs::path entry = configHome() / "autostart" / "app.vorka.client.desktop";
    auto vm = settings();
    EXPECT_FALSE(vm->isCheckStartup());
    vm->setIsCheckStartup(true);
    vm->save();
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(settings()->isCheckStartup()) << "a new screen finds it on";

    // Switched off by the desktop's own settings: not enabled.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(off);
        writeFile(entry, std::string("[Desktop Entry]\nType=Application\nExec=vorka\n") + off + "\n");
        EXPECT_FALSE(loginItem()->isEnabled());
    }
    // Here Hidden=true stands under another group, so it must not switch the entry off.
    writeFile(entry, "[Desktop Entry]\nExec=vorka\n[Other Group]\nHidden=true\n");
    EXPECT_TRUE(loginItem()->isEnabled()) << "only the entry's own group counts";

    // The first screen removes the entry although its content was rewritten by hand since that
    // screen's last save.
    vm->setIsCheckStartup(false);
    vm->save();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(settings()->isCheckStartup());
    vm->save(); // removing a missing entry is fine
}

// Reads the written entry back as a desktop would: GLib undoes the key file's escapes, the loop
// folds the field codes, and the shell parser removes the quoting without expanding $HOME or the
// backquotes. A single argument equal to the program shows that spaces did not split it.
TEST_F(SettingTest, TheExecLineGivesBackTheProgramAsTheDesktopParsesIt) {
    for (const std::string program :
         {"/usr/bin/vorka", "/home/a b/VORKA \"x\"/vorka", "/opt/$HOME/`id`/back\\slash/100%/vorka"}) {
        SCOPED_TRACE(program);
        LoginItem item("app.vorka.client", program, configHome());
        item.registerItem();
        GKeyFile* file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(file, item.path()->c_str(), G_KEY_FILE_NONE, nullptr));
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        ASSERT_TRUE(exec);
        // Field codes: "%%" is a literal "%", as the desktop expands it before splitting.
        std::string expanded;
        for (const char* c = exec; *c; ++c) {
            expanded += *c;
            // Skips the second of a pair, so "100%%" becomes "100%".
            if (*c == '%' && c[1] == '%') ++c;
        }
        gint argc = 0;
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr));
        ASSERT_EQ(argc, 1);
        EXPECT_EQ(std::string(argv[0]), program);
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
}

TEST_F(SettingTest, TheEntryLivesUnderTheXdgConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the setenv calls below may invalidate the pointer from getenv.
    const std::string before = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", (temp.path() / "xdg").c_str(), 1);
    LoginItem item("app.vorka.client", "/usr/bin/vorka");
    EXPECT_EQ(item.path(), temp.path() / "xdg" / "autostart" / "app.vorka.client.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ASSERT_TRUE(item.path());
    // The same item now gives another path, so the variable is read at each call. A relative value
    // is ignored in favour of ~/.config; the two parent steps drop the file name and "autostart".
    EXPECT_EQ(item.path()->parent_path().parent_path(), fs::path(std::getenv("HOME")) / ".config");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// On success the report goes out, the mark is cleared and no VPN stays current. The timeline is
// compared whole, so an extra or misplaced popup fails too.
TEST_F(SettingTest, AResetRemovesTheProfilesReportsAMarkedLineAndAsksTheServiceToStop) {
    connectedLine("S0000002", true);
    // Drops the requests made while connecting, so the single report counted below is the reset's
    // own.
    service->clearRequests();
    auto vm = settings();
    vm->resetVPN();
    runner->waitIdle();
    ASSERT_TRUE(waitFor([&] { return seen("popup ResetComplete"); }));
    EXPECT_EQ(timeline, (Strings{"popup Indicator", "List_Refresh", "popup ResetComplete"}));
    const auto reports = requestsTo("/api/v2/app/terminated");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0]["body"].dump().find("S0000002"), std::string::npos);
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(vpn->current());
    // The stop request is waited for separately from the flow; only then is the count of stops
    // final.
    systemExtensions->waitForRequests();
    EXPECT_EQ(unit.stops, 1);
}

// A reset while no VPN is current has no line to name: no report goes out and the mark stays.
TEST_F(SettingTest, AResetWithoutACurrentVPNSendsNoReportForAMarkedLine) {
    vpn->setCurrent(std::nullopt);
    vpn->setNeedTerminated(true);
    service->clearRequests();
    auto vm = settings();
    vm->resetVPN();
    runner->waitIdle();
    ASSERT_TRUE(waitFor([&] { return seen("popup ResetComplete"); }));
    EXPECT_EQ(timeline, (Strings{"popup Indicator", "List_Refresh", "popup ResetComplete"}));
    EXPECT_TRUE(requestsTo("/api/v2/app/terminated").empty());
    EXPECT_TRUE(vpn->isNeedTerminated());
}

// The 500 answer ends the reset without List_Refresh, and the mark survives because the service
// never accepted the report.
TEST_F(SettingTest, AFailedReportShowsTheFailureWhoseButtonOpensTheServiceHelp) {
    connectedLine("S0000002", true);
    service->addRule({{"path", "/api/v2/app/terminated"}, {"status", 500}});
    auto vm = settings();
    vm->resetVPN();
    runner->waitIdle();
    ASSERT_TRUE(waitFor([&] { return seen("popup ResetFail"); }));
    EXPECT_EQ(timeline, (Strings{"popup Indicator", "popup ResetFail"}));
    EXPECT_TRUE(vpn->isNeedTerminated()) << "the mark stays";
    systemExtensions->waitForRequests();
    EXPECT_EQ(unit.stops, 1) << "the service is asked to stop all the same";

    const auto button = app->rootPopup().buttonStyle();
    ASSERT_TRUE(button.callback);
    // Pressed by hand; the fixture's opener records the address instead of starting a browser.
    button.callback();
    EXPECT_EQ(opened, Strings{SettingViewModel::serviceHelpURL()});
    EXPECT_EQ(SettingViewModel::serviceHelpURL().rfind("https://", 0), 0u);
}

} // namespace
} // namespace vorka::test
