#pragma once

#include "DetailFixture.h"
#include "VORKA/usecases/KeptChangingLine.h"
#include "VORKA/window/RootController.h"

namespace vorka::test {

// Every way the member ends a line.
enum class Path { accountButton, tray, refusedToken, quit, detailDisconnect, shortcut, switchLine };

// The detail screens under the window's root controller.
class RootTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        app->setUsername(QStringLiteral("main01"));
        app->setRoot(app::RootStatus::Navigation);
        makeRoot();
    }
    // The window's controller over the VPN manager of the moment.
    void makeRoot() {
        app::RootController::Dependencies r;
        r.manager = app.get();
        r.navigation = &navigation;
        r.vpn = vpn.get();
        r.api = &api;
        r.keychain = keychain.get();
        r.store = store.get();
        r.bridge = &bridge;
        r.connection = &connection;
        r.pool = &pool;
        r.kept = kept;
        r.useBundleIdentifier = false;
        r.opener = [](const QUrl&) { return true; };
        root = std::make_unique<app::RootController>(std::move(r));
    }
    void TearDown() override {
        hold(false);
        root.reset();
        DetailTest::TearDown();
    }

    // Holds (or lets go) the start of either kind where the system has started the tunnel.
    void hold(bool held) {
        {
            std::lock_guard lock(services->system->mutex);
            services->system->holdIKEv2Start = held;
            services->system->holdOpenVPNStart = held;
        }
        services->system->startReleased.notify_all();
    }
    static std::string startEntry(vpncontrol::VPNType type) {
        return type == vpncontrol::VPNType::ikev2 ? "ikev2.start" : "openVPN.start";
    }
    long starts(vpncontrol::VPNType type) const {
        const auto journal = vpnJournal();
        return std::count(journal.begin(), journal.end(), startEntry(type));
    }
    // The timeline's entries from `from` on that begin with `prefix`.
    long seenSince(std::size_t from, const std::string& prefix) const {
        return std::count_if(timeline.begin() + static_cast<std::ptrdiff_t>(from), timeline.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    // S0000001 connecting by `type`, held at its start after vpnd has said connected.
    std::unique_ptr<app::VPNDetailViewModel> connectingHeld(vpncontrol::VPNType type) {
        auto vm = detail("S0000001");
        loaded(*vm);
        vm->setRadio(app::VPNRadioViewStatus{type});
        hold(true);
        seenSleeps = clock.sleeps().size();
        bool pressed = false;
        vm->toggleConnection([&] { pressed = true; });
        EXPECT_TRUE(waitFor([&] { return pressed; }));
        if (type == vpncontrol::VPNType::openVPN) passActivation(500ms);
        EXPECT_TRUE(waitFor([&] { return starts(type) == 1; }));
        vpnStatus.report(netext::VPNStatus::connected);
        EXPECT_TRUE(waitFor([&] { return seen("popup Connect") && !app->isRootPopup(); }))
            << testing::PrintToString(timeline);
        return vm;
    }

    // The window's own ends of the line: the sign-outs of the account button and the tray, the
    // shortcut and a quit, `stopped` once done; false for any other path.
    bool endByWindow(Path path, bool& stopped) {
        const auto done = [&stopped] { stopped = true; };
        switch (path) {
        case Path::accountButton:
            root->logout(true, done);
            return true;
        case Path::tray:
            root->signOutAndDisconnect(done);
            return true;
        case Path::shortcut:
            root->disconnectByShortcut(done);
            return true;
        case Path::quit:
            root.reset();
            stopped = true;
            return true;
        default:
            return false;
        }
    }

    std::unique_ptr<app::RootController> root;
    app::KeptChangingLine* kept = nullptr; // the root's, for the sign-ins' reports
};

// The window's quit as the program runs it once its event loop has returned: the controller's own
// quit, then the pool stops what still runs (a flow's token) and waits for it.
class QuitTest : public RootTest {
protected:
    void quit() {
        root.reset();
        runner.reset();
        // What the stopped flows posted reaches the screens while they are still here.
        QCoreApplication::processEvents();
    }
    static constexpr const char* kTerminated = "/api/v2/app/terminated";
};

} // namespace vorka::test
