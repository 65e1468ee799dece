#include "RootFixture.h"

#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/usecases/KeptChangingLine.h"
#include "VORKA/window/QuitSignals.h"
#include "VORKA/window/RootController.h"

#include <csignal>
#include <thread>
#include <unistd.h>

namespace vorka::test {
namespace {

using app::VPNDetailViewModel;
using vpncontrol::VPNType;

// Every way the member ends a line, taken while that line's connect attempt is still finishing:
// vpnd already says connected and the connect popup has closed, but the attempt still waits on its
// start. The stop must end the attempt first: no second start, no "connected" from the cancelled
// attempt, no connect or failure popup after the stop, and no line left running.
struct Case {
    const char* name;
    Path path;
    VPNType type;
};

class StopPathsTest : public RootTest, public testing::WithParamInterface<Case> {};

TEST_P(StopPathsTest, AStopWhileTheAttemptFinishesEndsItFirst) {
    const auto path = GetParam().path;
    const auto type = GetParam().type;
    auto vm = connectingHeld(type);
    const std::size_t mark = timeline.size();
    const long startsBefore = starts(type);

    bool stopped = false;
    std::unique_ptr<VPNDetailViewModel> other;
    if (!endByWindow(path, stopped)) switch (path) {
        case Path::refusedToken:
            // What a screen or a flow does on a refused token.
            app->logout();
            QObject::connect(root.get(), &app::RootController::settled, [&] { stopped = true; });
            break;
        case Path::detailDisconnect:
            vm->disconnect();
            // Its flow runs on the runner, as the press's does: both end once the stop has.
            ASSERT_TRUE(runClockUntil([&] { return seen("popup Disconnect") && runner->idle(); }));
            stopped = true;
            break;
        case Path::switchLine:
            other = detail("S0000002");
            loaded(*other);
            other->setRadio(app::VPNRadioViewStatus{type});
            other->toggleConnection();
            ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
            app->rootPopup().buttonStyle().choice(true);
            stopped = true;
            break;
        default:
            FAIL();
        }
    // The old attempt's start is let go once the stop has had its chance to end it.
    ASSERT_TRUE(runClockUntil([&] { return stopped; }));
    if (path == Path::switchLine) {
        ASSERT_TRUE(runClockUntil([&] { return starts(type) == startsBefore + 1 || runner->idle(); }));
    }
    hold(false);
    ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
    ASSERT_TRUE(vm->connectVPN().step());
    vm->connectVPN().wait();
    QCoreApplication::processEvents();

    const bool switched = path == Path::switchLine;
    // What vpnd reports connected outlives the app's bookkeeping: neither a quit nor a refused
    // token takes it down.
    const bool leftUp = path == Path::quit || path == Path::refusedToken;
    EXPECT_EQ(starts(type) - startsBefore, switched ? 1 : 0)
        << "no start of the stopped line: " << testing::PrintToString(vpnJournal());
    EXPECT_EQ(seenSince(mark, "Complete_VPN true"), switched ? 1 : 0)
        << "the cancelled attempt reports nothing connected: " << testing::PrintToString(timeline);
    EXPECT_EQ(seenSince(mark, "popup FailConnect"), 0) << testing::PrintToString(timeline);
    EXPECT_EQ(seenSince(mark, "popup Connect"), switched ? 1 : 0) << testing::PrintToString(timeline);
    if (switched) {
        EXPECT_EQ(vpn->currentSubID(), "S0000002");
    } else if (leftUp) {
        const auto journal = vpnJournal();
        EXPECT_EQ(vpn->currentSubID(), "S0000001") << testing::PrintToString(journal);
        const auto started = std::find(journal.begin(), journal.end(), startEntry(type));
        EXPECT_EQ(std::count(started, journal.end(), "openVPN.stopAndRemoveProfiles") +
                      std::count(started, journal.end(), "ikev2.stopAndRemove"),
                  0)
            << "nothing removed after the start: " << testing::PrintToString(journal);
        // Kept as a connected line is, so that the next start knows it.
        ASSERT_TRUE(store->fetchService());
        EXPECT_EQ(store->fetchService()->subID, "S0000001");
    } else {
        EXPECT_FALSE(vpn->current());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStop, StopPathsTest,
    testing::Values(Case{"AccountButtonOpenVPN", Path::accountButton, VPNType::openVPN},
                    Case{"AccountButtonIKEv2", Path::accountButton, VPNType::ikev2},
                    Case{"TrayOpenVPN", Path::tray, VPNType::openVPN},
                    Case{"TrayIKEv2", Path::tray, VPNType::ikev2},
                    Case{"RefusedTokenOpenVPN", Path::refusedToken, VPNType::openVPN},
                    Case{"RefusedTokenIKEv2", Path::refusedToken, VPNType::ikev2},
                    Case{"QuitOpenVPN", Path::quit, VPNType::openVPN},
                    Case{"QuitIKEv2", Path::quit, VPNType::ikev2},
                    Case{"DetailDisconnectOpenVPN", Path::detailDisconnect, VPNType::openVPN},
                    Case{"DetailDisconnectIKEv2", Path::detailDisconnect, VPNType::ikev2},
                    Case{"ShortcutOpenVPN", Path::shortcut, VPNType::openVPN},
                    Case{"ShortcutIKEv2", Path::shortcut, VPNType::ikev2},
                    Case{"SwitchOpenVPN", Path::switchLine, VPNType::openVPN},
                    Case{"SwitchIKEv2", Path::switchLine, VPNType::ikev2}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The connected changing line S0000002, assigned to this device at the service, ended each way but
// the detail's own disconnect (its test is the detail flow's): every end of its connection reports
// it once, so the next press connects without asking whether another device may lose it; a quit
// leaves it up and unreported.
class ChangingLineEndTest : public RootTest, public testing::WithParamInterface<Path> {};

TEST_P(ChangingLineEndTest, EveryEndReportsTheLineOnceAndAQuitLeavesItUp) {
    const auto path = GetParam();
    root.reset(); // made again over the VPN manager that adopts the line
    auto state = detailState();
    state["lines"][1]["connectType"] = "connected";
    serve(state);
    signIn();
    connectedLine("S0000002", true);
    makeRoot();
    bool stopped = false;
    ASSERT_TRUE(endByWindow(path, stopped)) << "not a path of this test";
    ASSERT_TRUE(runClockUntil([&] { return stopped && runner->idle(); }));
    QCoreApplication::processEvents();
    const auto reports = requestsTo("/api/v2/app/terminated");
    if (path == Path::quit) {
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(vpn->currentSubID(), "S0000002");
        EXPECT_TRUE(vpn->isNeedTerminated()) << "for the next start's end of the line";
        return;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["body"]["subId"], "S0000002");
    EXPECT_FALSE(vpn->current());
    EXPECT_FALSE(vpn->isNeedTerminated());

    // Signed in again where the sign-out took the member out: the next press asks nothing.
    if (app->rootView() != app::RootStatus::Navigation) {
        signIn();
        app->setRoot(app::RootStatus::Navigation);
    }
    auto vm = detail("S0000002");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    const std::size_t from = timeline.size();
    bool pressed = false;
    vm->toggleConnection([&] { pressed = true; });
    ASSERT_TRUE(waitFor([&] { return pressed; }));
    ASSERT_TRUE(waitFor([&] {
        return seenSince(from, "popup DuplicateDevice") > 0 ||
               (clock.sleeps().size() > seenSleeps && clock.waiting() > 0);
    }));
    ASSERT_EQ(seenSince(from, "popup DuplicateDevice"), 0) << testing::PrintToString(timeline);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seenSince(from, "Complete_VPN true") > 0; }))
        << testing::PrintToString(timeline);
    ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
    EXPECT_EQ(vpn->currentSubID(), "S0000002");
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, ChangingLineEndTest,
                         testing::Values(Path::accountButton, Path::tray, Path::shortcut, Path::quit),
                         [](const testing::TestParamInfo<Path>& info) {
                             switch (info.param) {
                             case Path::accountButton:
                                 return std::string("AccountButton");
                             case Path::tray:
                                 return std::string("Tray");
                             case Path::shortcut:
                                 return std::string("Shortcut");
                             default:
                                 return std::string("Quit");
                             }
                         });

// Connect pressed while the member's cancelled connect still ends (its report held by the service): the
// press is taken at once, with the connect's own popup and the button off, until it connects.
TEST_F(RootTest, APressThatWaitsForACancelledConnectShowsTheConnectPopup) {
    const std::string kTerminated = "/api/v2/app/terminated";
    auto vm = changingLineStartHeld();
    vpnStatus.report(netext::VPNStatus::connecting);
    ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::Connect; }));
    {
        std::lock_guard lock(services->system->mutex);
        services->system->holdIKEv2Start = false;
    }
    service->hold(kTerminated);
    app->rootPopup().buttonStyle().callback(); // the popup's Cancel
    ASSERT_TRUE(waitFor([&] { return service->heldArrivals() == 1 && !app->isRootPopup(); }));

    vm->toggleConnection();
    QCoreApplication::processEvents();
    EXPECT_EQ(connection.state(), app::ConnectionState::Connecting);
    EXPECT_EQ(app->rootPopup().kind(), app::PopupKind::Connect) << "the press shows that it was taken";
    EXPECT_TRUE(vm->isDisableButton());
    service->hold(std::nullopt);
    ASSERT_TRUE(runClockUntil([&] { return starts(VPNType::ikev2) == 2 && runner->idle(); }))
        << testing::PrintToString(timeline);
    vpnStatus.report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitFor([&] { return !app->isRootPopup() && connection.isConnected(); }))
        << testing::PrintToString(timeline);
    EXPECT_FALSE(vm->isDisableButton());
}

// A tray sign-out that lands at a step of a switch away from the connected changing line S0000002:
// no attempt begins after it, and the old line's end reaches the service once, before the tokens go,
// so that the service holds the line ended.
enum class SwitchStep { check, oldLineStop, pause, report, beforeReconnect };

class SignOutDuringASwitchTest : public RootTest, public testing::WithParamInterface<SwitchStep> {
protected:
    void TearDown() override {
        letGo();
        RootTest::TearDown();
    }
    void letGo() {
        service->hold(std::nullopt);
        services->journal->hold(std::nullopt);
        keyring.setHoldDeletes(false);
    }
};

TEST_P(SignOutDuringASwitchTest, NoAttemptBeginsAndTheOldLineIsReportedOnceBeforeTheTokensGo) {
    const auto step = GetParam();
    const std::string kTerminated = "/api/v2/app/terminated";
    // S0000002 connected by its own attempt, which marks it as a changing line.
    auto old = detail("S0000002");
    loaded(*old);
    old->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    old->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return seenSince(0, "Complete_VPN true") == 1 && runner->idle(); }))
        << testing::PrintToString(timeline);
    vpnStatus.report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }));
    ASSERT_TRUE(vpn->isNeedTerminated());
    const auto lastAttempt = old->connectVPN().step();

    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    services->journal->clear();
    service->clearRequests();
    const std::size_t mark = timeline.size();
    const int deletesBefore = keyring.arrivedDeletes();
    switch (step) {
    case SwitchStep::check:
        service->hold("/api/v2/app/service/S0000001");
        break;
    case SwitchStep::oldLineStop:
        services->journal->hold("ikev2.stopAndRemove");
        break;
    case SwitchStep::report:
        service->hold(kTerminated);
        break;
    case SwitchStep::beforeReconnect:
        keyring.setHoldDeletes(true);
        break;
    case SwitchStep::pause:
        break;
    }
    seenSleeps = clock.sleeps().size();
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
    app->rootPopup().buttonStyle().choice(true);
    // The steps after the pause have the clock moved on to them.
    const bool clockOn = step == SwitchStep::report || step == SwitchStep::beforeReconnect;
    const auto reached = [&](const std::function<bool()>& c) {
        return clockOn ? runClockUntil(c) : waitFor(c);
    };
    ASSERT_TRUE(reached([&] {
        switch (step) {
        case SwitchStep::check:
        case SwitchStep::report:
            return service->heldArrivals() > 0;
        case SwitchStep::oldLineStop:
            return services->journal->arrivedHeld() > 0;
        case SwitchStep::beforeReconnect:
            return keyring.arrivedDeletes() > deletesBefore;
        case SwitchStep::pause:
            break;
        }
        const auto sleeps = clock.sleeps();
        return clock.waiting() > 0 && sleeps.size() > seenSleeps &&
               sleeps.back() == Clock::Duration(app::ConnectionUseCase::terminatedDelay);
    })) << testing::PrintToString(timeline);

    // The sign-out lands: its stop has counted its cancel (on the pool, the GUI thread not needed).
    const auto cancels = vm->connectVPN().cancels();
    bool stopped = false;
    root->signOutAndDisconnect([&] { stopped = true; });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (vm->connectVPN().cancels() == cancels && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_NE(vm->connectVPN().cancels(), cancels);
    letGo();
    if (step == SwitchStep::pause) clock.advance(app::ConnectionUseCase::terminatedDelay);
    ASSERT_TRUE(runClockUntil([&] { return stopped && runner->idle(); })) << testing::PrintToString(timeline);
    vm->connectVPN().wait();
    QCoreApplication::processEvents();

    EXPECT_EQ(vm->connectVPN().step(), lastAttempt) << "an attempt began after the sign-out";
    const auto journal = vpnJournal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "ikev2.start"), 0)
        << testing::PrintToString(journal);
    EXPECT_TRUE(requestsTo("/api/v2/app/connect").empty());
    const auto reports = requestsTo(kTerminated);
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(reports);
    EXPECT_EQ(reports[0]["body"]["subId"], "S0000002");
    EXPECT_EQ(service->state()["lines"][1]["connectType"], "disconnected")
        << "the service holds the line ended";
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_EQ(seenSince(mark, "popup FailConnect"), 0) << testing::PrintToString(timeline);
    EXPECT_EQ(seenSince(mark, "Complete_VPN true"), 0) << testing::PrintToString(timeline);
    EXPECT_EQ(app->rootView(), app::RootStatus::Login);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SignOutDuringASwitchTest,
                         testing::Values(SwitchStep::check, SwitchStep::oldLineStop, SwitchStep::pause,
                                         SwitchStep::report, SwitchStep::beforeReconnect),
                         [](const testing::TestParamInfo<SwitchStep>& info) {
                             switch (info.param) {
                             case SwitchStep::check:
                                 return std::string("DuringTheCheck");
                             case SwitchStep::oldLineStop:
                                 return std::string("DuringTheOldLinesStop");
                             case SwitchStep::pause:
                                 return std::string("DuringThePause");
                             case SwitchStep::report:
                                 return std::string("DuringTheReport");
                             default:
                                 return std::string("JustBeforeTheReconnect");
                             }
                         });

// A session's end (SIGTERM) while the changing line S0000002 loads its profile (its connect call
// answered, the line marked, nothing up yet) quits as the tray's Quit does: the attempt ends and the
// line's end reaches the service once.
TEST_F(QuitTest, ASIGTERMDuringAChangingLinesConnectQuitsAndReportsTheLineOnce) {
    const std::string kSetup = "ikev2.setup S0000002";
    services->journal->hold(kSetup);
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return services->journal->arrivedHeld() == 1; }));
    ASSERT_TRUE(vpn->isNeedTerminated());
    bool quitting = false;
    app::QuitSignals endings([&] { quitting = true; });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return quitting; }));
    // The profile's load answers once the quit has cancelled the attempt.
    const auto cancels = vm->connectVPN().cancels();
    std::thread answer([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (vm->connectVPN().cancels() == cancels && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        services->journal->hold(std::nullopt);
    });
    quit();
    answer.join();
    vm->connectVPN().wait();
    const auto reports = requestsTo(kTerminated);
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(timeline);
    EXPECT_EQ(reports[0]["body"]["subId"], "S0000002");
    EXPECT_FALSE(vpn->isNeedTerminated());
    const auto journal = vpnJournal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "ikev2.start"), 0)
        << testing::PrintToString(journal);
}

// A quit in the 2 s pause after the connected changing line S0000002 has stopped, before its end is
// reported: the pause of a switch away from it, and the detail's own disconnect. The pool's stop
// cancels the pause, and the line's end still reaches the service, once, under a deadline of its own
// rather than the stopped token. A report the service fails keeps the mark, in the member's store
// too, for the next run.
enum class PauseOf { aSwitch, theDetailsDisconnect };
struct PauseCase {
    const char* name;
    PauseOf pause;
    bool serviceFails;
};

class QuitInAPauseTest : public QuitTest, public testing::WithParamInterface<PauseCase> {};

TEST_P(QuitInAPauseTest, AQuitInThePauseReportsTheEndedLineOnce) {
    const auto [name, pause, serviceFails] = GetParam();
    store->saveUser("main01", std::nullopt);
    app::KeptChangingLine keeper(*vpn, *store);
    auto old = detail("S0000002");
    loaded(*old);
    old->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    old->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return seenSince(0, "Complete_VPN true") == 1 && runner->idle(); }))
        << testing::PrintToString(timeline);
    vpnStatus.report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }));
    ASSERT_TRUE(vpn->isNeedTerminated());

    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    service->clearRequests();
    seenSleeps = clock.sleeps().size();
    if (pause == PauseOf::aSwitch) {
        vm->toggleConnection();
        ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
        app->rootPopup().buttonStyle().choice(true);
    } else {
        old->disconnect();
    }
    ASSERT_TRUE(waitFor([&] {
        const auto sleeps = clock.sleeps();
        return clock.waiting() > 0 && sleeps.size() > seenSleeps &&
               sleeps.back() == Clock::Duration(app::ConnectionUseCase::terminatedDelay);
    })) << testing::PrintToString(timeline);
    ASSERT_TRUE(requestsTo(kTerminated).empty()) << "not before the pause";
    if (serviceFails)
        service->addRule({{"path", kTerminated}, {"times", 100}, {"status", 504}, {"unserved", true}});

    quit();
    vm->connectVPN().wait();
    const auto reports = requestsTo(kTerminated);
    ASSERT_EQ(reports.size(), 1u) << testing::PrintToString(timeline);
    EXPECT_EQ(reports[0]["body"]["subId"], "S0000002");
    EXPECT_TRUE(requestsTo("/api/v2/app/connect").empty()) << "no line starts";
    if (serviceFails) {
        EXPECT_EQ(vpn->needTerminatedLine(), "S0000002");
        EXPECT_EQ(store->changingLine("main01"), "S0000002");
        return;
    }
    EXPECT_EQ(service->state()["lines"][1]["connectType"], "disconnected");
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
}

INSTANTIATE_TEST_SUITE_P(
    ReportAtTheQuit, QuitInAPauseTest,
    testing::Values(PauseCase{"SwitchServiceAnswers", PauseOf::aSwitch, false},
                    PauseCase{"SwitchServiceFails", PauseOf::aSwitch, true},
                    PauseCase{"DetailDisconnectServiceAnswers", PauseOf::theDetailsDisconnect, false},
                    PauseCase{"DetailDisconnectServiceFails", PauseOf::theDetailsDisconnect, true}),
    [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// A run killed (SIGKILL, a crash) while the changing line S0000002 was on its way up leaves its mark
// in the member's store; the next run, once the member is known, reports the line ended, once. A
// line vpnd still runs is left to its own end, and another member's kept line is theirs.
TEST_F(QuitTest, TheNextRunReportsTheLineAKilledRunLeftMarked) {
    store->saveUser("main01", std::nullopt);
    std::optional<std::string> kept;
    {
        app::KeptChangingLine keeper(*vpn, *store);
        auto vm = changingLineStartHeld();
        ASSERT_TRUE(vpn->isNeedTerminated());
        kept = store->changingLine("main01");
        // Killed here: nothing of this run's ends runs. (The test lets the held attempt go later,
        // its keeper gone.)
    }
    ASSERT_EQ(kept, "S0000002") << "kept in the store as the mark was set";
    ASSERT_TRUE(requestsTo(kTerminated).empty());

    // The next run: its own store on the same file, its VPN control, nothing adopted yet.
    app::CoreDataManager nextStore(temp.path() / "UserInfo.sqlite", logger);
    nextStore.saveChangingLine("other01", "S0000001");
    auto services2 = std::make_shared<FakeVPNServices>();
    vpncontrol::VPNManager::Dependencies d;
    d.services = services2;
    d.keychain =
        std::make_shared<tunnel::KeychainStorage>((temp.path() / "next").string(), std::nullopt, logger);
    d.clock = &vpnClock;
    d.logger = &logger;
    d.executor = &vpnWork;
    vpncontrol::VPNManager nextVPN(std::move(d));
    app::KeptChangingLine keeper(nextVPN, nextStore);

    nextVPN.setCurrent(vpncontrol::CurrentVPN{VPNType::ikev2, "S0000002", {}});
    EXPECT_FALSE(keeper.reportLeftOver(api, {})) << "vpnd still runs it";
    EXPECT_TRUE(requestsTo(kTerminated).empty());
    EXPECT_EQ(nextVPN.needTerminatedLine(), "S0000002") << "marked for its own end";
    nextVPN.setNeedTerminated(false);
    EXPECT_EQ(nextStore.changingLine("main01"), "S0000002") << "a mark dropped unreported leaves its row";

    nextVPN.setCurrent(std::nullopt);
    EXPECT_FALSE(keeper.reportLeftOver(api, {})) << "the sign-in screen: nobody's tokens report it";
    EXPECT_TRUE(requestsTo(kTerminated).empty());
    nextVPN.setSignedInMember("main01"); // as the window says once the member is in
    EXPECT_TRUE(keeper.reportLeftOver(api, {}));
    EXPECT_FALSE(keeper.reportLeftOver(api, {})) << "reported once";
    const auto reports = requestsTo(kTerminated);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["body"]["subId"], "S0000002");
    EXPECT_FALSE(nextVPN.isNeedTerminated());
    EXPECT_FALSE(nextStore.changingLine("main01"));
    EXPECT_EQ(nextStore.changingLine("other01"), "S0000001") << "another member's stays theirs";
}

} // namespace
} // namespace vorka::test
