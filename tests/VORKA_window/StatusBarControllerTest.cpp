/*
 * Drives a StatusBarController against a real QWindow and the parts of a WindowBed, with the URL
 * opener, the quit action and the tray check replaced by lambdas. A test triggers menu actions as
 * a click would, then reads the outcome from the bed's manager, navigation, VPN control and list
 * of opened URLs. The controller gets raw pointers to the window and the bed's parts, so it is a
 * local of the test and is gone before the fixture's members are.
 */
#include "tests/VORKA_window/WindowBed.h"

#include "VORKA/utility/AppConstant.h"
#include "VORKA/window/StatusBarController.h"

#include <QAction>
#include <QCloseEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace vorka::app {
namespace {

using test::waitUntil;

class StatusBarControllerTest : public ::testing::Test {
protected:
    // trayHost plays the desktop's answer, so both cases run whether or not the machine has a
    // tray.
    std::unique_ptr<StatusBarController> tray(bool trayHost) {
        StatusBarController::Dependencies d;
        d.manager = &bed.manager();
        d.navigation = &bed.navigation();
        d.root = &bed.root();
        d.opener = [this](const QUrl& url) {
            bed.opened.push_back(url.toString().toStdString());
            return true;
        };
        d.quit = [this] { ++quits; };
        d.trayAvailable = [trayHost] { return trayHost; };
        return std::make_unique<StatusBarController>(&window, std::move(d));
    }
    QStringList menuTitles(StatusBarController& controller) {
        QStringList titles;
        for (QAction* action : controller.menu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return titles;
    }
    // Looks the title up anew on each call, since the entries change with the username; nullptr
    // when no action carries it.
    QAction* item(StatusBarController& controller, const QString& title) {
        for (QAction* action : controller.menu()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    test::WindowBed bed;
    QWindow window;
    int quits = 0;
};

TEST_F(StatusBarControllerTest, TheMenuFollowsTheMemberAndEveryItemActs) {
    auto controller = tray(true);
    EXPECT_EQ(menuTitles(*controller),
              (QStringList{"Open", "Login", "Homepage Go_To_System", "---", "Exit"}));
    EXPECT_GE(controller->menu()->minimumWidth(), trayMenuMinimumWidth);

    item(*controller, "Login")->trigger();
    EXPECT_EQ(bed.manager().rootView(), RootStatus::Login);
    EXPECT_TRUE(window.isVisible());

    bed.manager().setUsername("main01");
    EXPECT_EQ(menuTitles(*controller),
              (QStringList{"Open", "Setting", "Homepage Go_To_System", "Logout", "---", "Exit"}));

    // Two details on the path and a hidden window give the next checks their meaning: Setting has
    // to replace the path and the history, not add to them, and has to bring the window back.
    bed.navigation().push(Navigation::serviceDetail("S1"));
    bed.navigation().push(Navigation::noticeDetail(2));
    window.hide();
    item(*controller, "Setting")->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(bed.manager().currentTab(), Tab::Setting);
    EXPECT_EQ(bed.navigation().path(), (QList<Navigation>{Navigation::setting()}));
    EXPECT_EQ(bed.navigation().history(), (QList<Navigation>{Navigation::setting()}));

    item(*controller, "Homepage Go_To_System")->trigger();
    EXPECT_EQ(bed.opened, (std::vector<std::string>{AppConstant::homeURL()}));

    // Sign-out: the indicator after the switch to sign-in, the VPN stopped, the indicator gone.
    bed.vpn().setCurrent(vpncontrol::CurrentVPN{vpncontrol::VPNType::openVPN, "S1", std::nullopt});
    // Starts from Navigation, so the Login seen after the trigger is the logout's doing.
    bed.manager().setRoot(RootStatus::Navigation);
    item(*controller, "Logout")->trigger();
    EXPECT_EQ(bed.manager().rootView(), RootStatus::Login);
    EXPECT_EQ(bed.manager().rootPopup().kind(), PopupKind::Indicator);
    // The logout is still under way when trigger() returns; the VPN is looked at once the
    // indicator is down.
    ASSERT_TRUE(waitUntil([&] { return !bed.manager().isRootPopup(); }));
    EXPECT_FALSE(bed.vpn().current());
    EXPECT_EQ(menuTitles(*controller),
              (QStringList{"Open", "Login", "Homepage Go_To_System", "---", "Exit"}));

    item(*controller, "Exit")->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(StatusBarControllerTest, ClosingHidesWithATrayHostAndClosesWithout) {
    window.show();
    {
        // The block ends the first controller before the second takes the same window. openApp()
        // leaves the window visible, so the second close has something to close.
        auto controller = tray(true);
        EXPECT_FALSE(window.close());
        EXPECT_FALSE(window.isVisible());
        controller->openApp();
        EXPECT_TRUE(window.isVisible());
    }
    auto controller = tray(false);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace vorka::app
