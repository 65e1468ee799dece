#include "DetailFixture.h"

#include "VORKA/usecases/TokenHandoff.h"

namespace vorka::test {
namespace {

using app::VPNDetailViewModel;
using vpncontrol::CurrentVPN;
using vpncontrol::VPNType;

class DetailFlowTest : public DetailTest {
protected:
    void TearDown() override {
        DetailTest::TearDown(); // the flows have ended
        app::setTokenSealer(nullptr);
    }
    // Sealing the token for the hand-off file fails from now on.
    static void failSealing() {
        app::setTokenSealer([](const std::string&, const crypto::SymmetricKey&) -> crypto::Bytes {
            throw crypto::CryptionError(crypto::CryptionError::Case::underlyingCoreCryptoError);
        });
    }
    // The requests the service saw to that path, with their bodies as text.
    Strings bodiesTo(const std::string& path) const {
        Strings out;
        for (const auto& r : requestsTo(path))
            out.push_back(r["body"].dump());
        return out;
    }
    // Index of the first request to that path, -1 when none.
    int firstRequest(const std::string& path) const {
        const auto all = service->requests();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]["path"] == path) return static_cast<int>(i);
        return -1;
    }
    void toggle(VPNDetailViewModel& vm) {
        bool done = false;
        vm.toggleConnection([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    // The root popup's two-button answer, as its buttons give it.
    void answerPopup(bool confirmed) {
        const auto style = app->rootPopup().buttonStyle();
        ASSERT_TRUE(style.choice);
        style.choice(confirmed);
    }
    bool journalHas(const std::string& entry) const {
        const auto journal = vpnJournal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    std::optional<std::string> lastCryptionKey() {
        std::lock_guard lock(services->system->mutex);
        for (auto it = services->system->openVPNConfigs.rbegin();
             it != services->system->openVPNConfigs.rend(); ++it)
            if (*it && !(*it)->cryptionKey.empty()) return (*it)->cryptionKey;
        return std::nullopt;
    }
};

const std::string kTerminated = "/api/v2/app/terminated";
const std::string kConnected = "Complete_VPN true publicIP=198.51.100.99";

TEST_F(DetailFlowTest, NothingConnectedConnectsWithANewKeyAndTheTokenSealedForTheProvider) {
    const auto token = keychain->getToken();
    ASSERT_TRUE(token);
    auto vm = detail("S0000001");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    toggle(*vm);
    EXPECT_FALSE(vm->isDisableButton());

    passActivation(500ms); // the tunnel side's activation
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); }));
    const auto key = keyItem();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(handedOverToken(*key), token) << "the provider opens the file with the key it is given";
    EXPECT_EQ(lastCryptionKey(), std::string(key->begin(), key->end()));
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
    EXPECT_EQ(timeline.front(), "Complete_VPN true publicIP=198.51.100.99")
        << testing::PrintToString(timeline);
    // The line in use is kept with the address it got, for the list after a restart.
    ASSERT_TRUE(waitFor([&] { return store->fetchService().has_value(); }));
    EXPECT_EQ(store->fetchService()->subID, "S0000001");
    EXPECT_EQ(store->fetchService()->publicIP, "198.51.100.99");
}

TEST_F(DetailFlowTest, WithoutTheTunnelSideTheConnectStopsBeforeAnyKeyWork) {
    useTunnelSide(false);
    auto vm = detail("S0000001");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    toggle(*vm);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seen("Complete_VPN false publicIP="); }));
    EXPECT_EQ(timeline, (Strings{"popup LaunchSysex", "Complete_VPN false publicIP="}));
    EXPECT_FALSE(keyItem());
    EXPECT_FALSE(vm->connectVPN().step()) << "no attempt started";
}

TEST_F(DetailFlowTest, WithoutARefreshTokenTheAttemptStartsWithTheNewKeyAndNoFile) {
    keychain->deleteToken();
    auto vm = detail("S0000001");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    toggle(*vm);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return vm->connectVPN().step() != nullptr; }));
    const auto key = keyItem();
    ASSERT_TRUE(key);
    EXPECT_FALSE(handOffFileExists());
    runner->waitIdle();
    EXPECT_EQ(lastCryptionKey(), std::string(key->begin(), key->end()));
}

// A hand-off folder the app cannot write (here: no longer its user's) would start the provider
// without the member's token: the connect ends before any attempt, with the error for the popup.
TEST_F(DetailFlowTest, AHandOffThatCannotBeWrittenEndsTheConnectWithItsReason) {
    ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
    test::NoticeLines statuses(notices, {"Connect_VPN_Status"},
                               [this](std::string line) { timeline.push_back(std::move(line)); });
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seen("Complete_VPN false publicIP="); }));
    EXPECT_TRUE(seen("Connect_VPN_Status disconnected error=Error")) << testing::PrintToString(timeline);
    EXPECT_FALSE(vm->connectVPN().step()) << "no attempt started";
    ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
}

TEST_F(DetailFlowTest, AKeyTheKeyringRefusesSealsNoFileUnderTheOldKey) {
    app::prepareTokenHandoff(*keychain);
    const auto oldKey = keyItem();
    ASSERT_TRUE(oldKey && handOffFileExists());
    keyring.refuseWrites = true;
    const auto handed = app::prepareTokenHandoff(*keychain);
    EXPECT_NE(handed, *oldKey);
    EXPECT_EQ(keyItem(), oldKey);
    // A file sealed under the old key would be one the provider, given the new key, cannot open.
    EXPECT_FALSE(handOffFileExists());
}

TEST_F(DetailFlowTest, IKEv2ConnectsWithoutActivationKeyOrFile) {
    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    seenSleeps = clock.sleeps().size();
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return vm->connectVPN().step() != nullptr; }));
    vm->connectVPN().cancel();
    EXPECT_TRUE(waitsBesidesTheCompletion().empty()) << "no wait for an activation";
    EXPECT_FALSE(keyItem());
    EXPECT_FALSE(handOffFileExists());
}

TEST_F(DetailFlowTest, ADisconnectWhileTheConnectAttemptIsStillFinishingDoesNotStartTheLineAgain) {
    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    {
        std::lock_guard lock(services->system->mutex);
        services->system->holdIKEv2Start = true;
    }
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return journalHas("ikev2.start"); }));
    // The service pushes the tunnel up while the attempt has not yet heard its start's answer.
    vpnStatus.report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitFor([&] { return vm->buttonStatus() == VPNDetailViewModel::Disconnect; }));

    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return journalHas("ikev2.stopAndRemove"); }));
    {
        std::lock_guard lock(services->system->mutex);
        services->system->holdIKEv2Start = false;
    }
    services->system->startReleased.notify_all();
    ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
    const auto journal = vpnJournal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "ikev2.start"), 1)
        << testing::PrintToString(journal);
    EXPECT_FALSE(vpn->current());
}

// The connect popup's Cancel after the service's connect call, and Connect pressed again while the
// cancelled attempt still ends: the button offers the connect all along and waits, off, for that end;
// then the press connects. Nothing is disconnected, and the changing line is reported ended once.
TEST_F(DetailFlowTest, AConnectPressedWhileACancelledAttemptEndsWaitsForItsEndThenConnects) {
    const std::string kConnect = "/api/v2/app/connect";
    auto vm = changingLineStartHeld();
    ASSERT_EQ(requestsTo(kConnect).size(), 1u);
    vpnStatus.report(netext::VPNStatus::connecting);
    ASSERT_TRUE(waitFor([&] { return connection.lineID() == "S0000002"; }));
    {
        std::lock_guard lock(services->system->mutex);
        services->system->holdIKEv2Start = false; // the next start answers at once
    }

    // The cancelled attempt's wind-down ends with the line's report, which the service holds until
    // the press has been made.
    service->hold(kTerminated);
    notices.connectVPNCancel(); // what the popup's Cancel posts
    ASSERT_TRUE(waitFor([&] { return service->heldArrivals() == 1; }));
    ASSERT_FALSE(seen("Complete_VPN false publicIP=")) << "the cancelled attempt has not ended yet";
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect) << "the cancelled line is not offered an end";
    toggle(*vm);
    EXPECT_TRUE(vm->isDisableButton()) << "the press waits, and shows it";
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect);
    service->hold(std::nullopt);

    ASSERT_TRUE(runClockUntil([&] { return requestsTo(kConnect).size() == 2 && runner->idle(); }))
        << testing::PrintToString(timeline) << testing::PrintToString(vpnJournal());
    const auto journal = vpnJournal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "ikev2.start"), 2)
        << testing::PrintToString(journal);
    EXPECT_FALSE(seen("popup Disconnect")) << testing::PrintToString(timeline);
    EXPECT_FALSE(seen("popup DuplicateDevice")) << testing::PrintToString(timeline);
    EXPECT_LE(requestsTo(kTerminated).size(), 1u);
    EXPECT_FALSE(vm->isDisableButton());
    ASSERT_TRUE(waitFor([&] { return vm->buttonStatus() == VPNDetailViewModel::Disconnect; }))
        << "connected: " << testing::PrintToString(timeline);
}

// A cancelled attempt of the changing line S0000002 whose report of the line's end fails: the line
// stays assigned to this device at the service and marked here. The next press of it is the member's
// own line again: its end is reported first, and nothing asks whether another device may lose it,
// also when that report fails too (the mark then stays for the line's next end).
class MarkedLineTest : public DetailFlowTest, public testing::WithParamInterface<bool> {};

TEST_P(MarkedLineTest, ALineStillMarkedAfterAFailedReportIsReportedAgainAndNotAskedAbout) {
    const bool failsAgain = GetParam();
    const std::string kConnect = "/api/v2/app/connect";
    const std::string kTerminated = "/api/v2/app/terminated";
    auto vm = changingLineStartHeld();
    ASSERT_EQ(requestsTo(kConnect).size(), 1u);
    service->addRule({{"path", kTerminated}, {"times", 100}, {"status", 504}, {"unserved", true}});
    notices.connectVPNCancel(); // what the popup's Cancel posts
    ASSERT_TRUE(runClockUntil([&] { return !requestsTo(kTerminated).empty() && runner->idle(); }));
    vm->connectVPN().wait();
    ASSERT_TRUE(vpn->isNeedTerminated()) << "the failed report keeps the mark";
    ASSERT_EQ(service->state()["lines"][1]["connectType"], "connected")
        << "still this device's at the service";
    if (!failsAgain) service->clearRules();
    {
        std::lock_guard lock(services->system->mutex);
        services->system->holdIKEv2Start = false;
    }
    const auto reportsBefore = requestsTo(kTerminated).size();
    timeline.clear();

    toggle(*vm);
    ASSERT_TRUE(runClockUntil([&] {
        return seen("popup DuplicateDevice") || (requestsTo(kConnect).size() == 2 && runner->idle());
    })) << testing::PrintToString(timeline);
    EXPECT_FALSE(seen("popup DuplicateDevice")) << testing::PrintToString(timeline);
    const auto reports = requestsTo(kTerminated);
    ASSERT_GE(reports.size(), reportsBefore + 1) << "reported again";
    if (!failsAgain) {
        EXPECT_EQ(reports.size(), reportsBefore + 1) << "once";
    }
    EXPECT_EQ(reports[reportsBefore]["body"]["subId"], "S0000002");
    EXPECT_EQ(requestsTo(kConnect).size(), 2u) << "and connected";
    EXPECT_EQ(vpn->currentSubID(), "S0000002");
}

INSTANTIATE_TEST_SUITE_P(ReportAgain, MarkedLineTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FailsToo" : "Answers");
                         });

TEST_F(DetailFlowTest, TheShownLineConnectedIsDisconnectedBehindThePopupAndReportedWhenMarked) {
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "dynamic mark" : "no mark");
        timeline.clear();
        service->clearRequests();
        connectedLine("S0000002", marked);
        app::prepareTokenHandoff(*keychain);
        ASSERT_TRUE(keyItem() && handOffFileExists());
        auto vm = detail("S0000002");
        loaded(*vm);
        ASSERT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);
        seenSleeps = clock.sleeps().size();

        toggle(*vm);
        EXPECT_FALSE(vm->isDisableButton());
        ASSERT_TRUE(waitFor([&] { return seen("popup Disconnect"); }));
        if (marked) {
            ASSERT_TRUE(waitFor([&] { return vm->cells().addressText == "-"; })) << "address blanked";
            passNext(2s);
            ASSERT_TRUE(waitFor([&] { return !vpn->isNeedTerminated(); }));
            EXPECT_EQ(bodiesTo(kTerminated).size(), 1u);
            EXPECT_NE(bodiesTo(kTerminated)[0].find("S0000002"), std::string::npos);
        }
        ASSERT_TRUE(waitFor([&] { return seen("Complete_VPN false publicIP="); }));
        // The 0.2 s before the lists reload, while the screen's own reload waits too.
        ASSERT_TRUE(runClockUntil([&] { return seen("popup hidden"); }));
        EXPECT_EQ(timeline, (Strings{"popup Disconnect", "Complete_VPN false publicIP=", "List_Reset",
                                     "popup hidden"}));
        EXPECT_FALSE(vpn->current());
        EXPECT_FALSE(keyItem());
        EXPECT_FALSE(handOffFileExists());
        if (!marked) {
            EXPECT_TRUE(bodiesTo(kTerminated).empty());
        }
        // The screen follows its own "Complete_VPN".
        ASSERT_TRUE(runClockUntil([&] { return vm->buttonStatus() == VPNDetailViewModel::Connect; }));
    }
}

TEST_F(DetailFlowTest, AnotherLineConnectedAsksToSwitchAndACancelChangesNothing) {
    connectedLine("S0000002");
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    EXPECT_FALSE(vm->isDisableButton());
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    EXPECT_EQ(app->rootPopup().subID(), "S0000002");
    answerPopup(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline, Strings{"popup DuplicateConnect"});
    EXPECT_EQ(vpn->currentSubID(), "S0000002");
    EXPECT_TRUE(vpnJournal().empty());
}

TEST_F(DetailFlowTest, AConnectionWithoutALineIsEndedAndTheButtonWaitsForItsEnd) {
    vpn->setCurrent(CurrentVPN{VPNType::openVPN, std::nullopt, {}});
    vpnStatus.report(netext::VPNStatus::connected);
    auto vm = detail("S0000001");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    // Read when the toggle returns: waiting for it may already deliver the disconnect's end.
    bool disabledAtToggle = false;
    vm->toggleConnection([&] { disabledAtToggle = vm->isDisableButton(); });
    EXPECT_TRUE(disabledAtToggle);
    ASSERT_TRUE(waitFor([&] { return seen("Complete_VPN false publicIP="); }));
    ASSERT_TRUE(waitFor([&] { return !vm->isDisableButton(); }));
    EXPECT_FALSE(vpn->current());
}

TEST_F(DetailFlowTest, TheServerReportingTheLineInUseAsksFirst) {
    auto state = detailState();
    state["lines"][0]["connectType"] = "connected";
    serve(state);
    signIn();
    auto vm = detail("S0000001");
    loaded(*vm);

    // Declined: nothing starts and nothing is posted.
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateDevice"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline, Strings{"popup DuplicateDevice"});
    EXPECT_EQ(clock.sleeps().size(), seenSleeps);
    EXPECT_FALSE(keyItem());
    EXPECT_TRUE(vpnJournal().empty());

    // Accepted: the connect goes on.
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return timeline.size() == 2; }));
    answerPopup(true);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); })) << testing::PrintToString(timeline);
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
}

// Connect pressed, and the screen goes (the tray switched the tab) while the line is checked at
// the server: the connect goes on without it.
TEST_F(DetailFlowTest, AConnectGoesOnWhenTheScreenGoesDuringTheCheck) {
    auto vm = detail("S0000001");
    loaded(*vm);
    const std::string path = "/api/v2/app/service/S0000001";
    service->addRule({{"path", path}, {"times", 1}, {"delayMs", 300}});
    const auto checks = requestsTo(path).size();
    seenSleeps = clock.sleeps().size();
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return requestsTo(path).size() > checks; }));
    vm.reset();
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); })) << testing::PrintToString(timeline);
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
}

// A switch whose in-use question is answered after the screen went: the switch still happens.
TEST_F(DetailFlowTest, ASwitchConfirmedAfterTheScreenWentStillSwitches) {
    auto state = detailState();
    state["lines"][0]["connectType"] = "connected";
    serve(state);
    signIn();
    connectedLine("S0000002");
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    answerPopup(true);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateDevice"); }));
    vm.reset();
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    passActivation(1s);
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); })) << testing::PrintToString(timeline);
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
}

// The switch question answered after the screen went (popped, or the tray's entry): the answer goes
// to the flow, which checks the line and switches; a screen that never loaded its line switches to
// the line as the check got it.
TEST_F(DetailFlowTest, ASwitchQuestionAnsweredAfterTheScreenWentSwitches) {
    for (const bool loadedFirst : {true, false}) {
        SCOPED_TRACE(loadedFirst ? "loaded screen" : "the line never loaded");
        serve(detailState()); // no line in use from the round before
        signIn();
        timeline.clear();
        connectedLine("S0000002");
        vpnStatus.report(netext::VPNStatus::connected);
        auto vm = detail("S0000001");
        if (loadedFirst) loaded(*vm);
        ASSERT_TRUE(waitFor([&] { return connection.lineID() == "S0000002"; }));
        toggle(*vm);
        ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
        vm.reset();
        seenSleeps = clock.sleeps().size();
        answerPopup(true);
        passActivation(1s);
        ASSERT_TRUE(waitFor([&] { return seen(kConnected); })) << testing::PrintToString(timeline);
        EXPECT_EQ(vpn->currentSubID(), "S0000001");
        runner->waitIdle();
    }
}

// A refused token while the switch reports the old marked line: the member signs in again.
TEST_F(DetailFlowTest, ARefusedTokenDuringASwitchSignsOut) {
    connectedLine("S0000002", true);
    service->addRule({{"path", kTerminated}, {"status", 401}});
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    passActivation(1s);
    passNext(2s); // the wait before the report
    ASSERT_TRUE(waitFor([&] { return app->rootView() == app::RootStatus::Login; }));
    runner->waitIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(seen("popup FailConnect")) << testing::PrintToString(timeline);
    EXPECT_FALSE(app->isRootPopup());
}

// The protocol is the one shown at the press: a row clicked while the line is checked changes
// nothing, as the rows are locked from the press until the flow has ended. The start is held so the
// cancel always lands in the running attempt, after the connect call: the changing line is reported
// ended, so the service no longer counts it in use.
class PressedProtocolTest : public DetailFlowTest, public testing::WithParamInterface<VPNType> {};

TEST_P(PressedProtocolTest, TheProtocolIsTakenAtThePressAndTheRowsStayLockedUntilTheFlowEnds) {
    const std::string path = "/api/v2/app/service/S0000002";
    const VPNType pressed = GetParam();
    const bool openVPN = pressed == VPNType::openVPN;
    {
        std::lock_guard lock(services->system->mutex);
        (openVPN ? services->system->holdOpenVPNStart : services->system->holdIKEv2Start) = true;
    }
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{pressed});
    service->addRule({{"path", path}, {"times", 1}, {"delayMs", 300}});
    const auto checks = requestsTo(path).size();
    seenSleeps = clock.sleeps().size();
    vm->toggleConnection();
    EXPECT_FALSE(vm->radio().isEnable) << "locked at the press";
    vm->selectProtocol(openVPN ? VPNDetailViewModel::IKEv2 : VPNDetailViewModel::OpenVPN);
    vm->setProperty("radioType",
                    QVariant::fromValue(openVPN ? VPNDetailViewModel::IKEv2 : VPNDetailViewModel::OpenVPN));
    EXPECT_EQ(vm->radio().type, pressed);
    ASSERT_TRUE(waitFor([&] { return requestsTo(path).size() > checks; }));
    // OpenVPN's wait for the tunnel side; none for IKEv2 (one would block on the standing clock).
    if (openVPN) passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return journalHas(openVPN ? "openVPN.start" : "ikev2.start"); }))
        << "the attempt started the pressed protocol: " << testing::PrintToString(vpnJournal());
    EXPECT_FALSE(vm->radio().isEnable) << "locked while the attempt runs";
    vm->connectVPN().cancel();
    runner->waitIdle();
    ASSERT_TRUE(waitFor([&] { return vm->radio().isEnable; }))
        << "free once the flow has ended: " << testing::PrintToString(timeline);
    EXPECT_EQ(vm->radio().type, pressed);
    ASSERT_EQ(bodiesTo(kTerminated).size(), 1u) << "the cancelled attempt reports the changing line";
    EXPECT_NE(bodiesTo(kTerminated)[0].find("S0000002"), std::string::npos);
    EXPECT_FALSE(vpn->isNeedTerminated());
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, PressedProtocolTest,
                         testing::Values(VPNType::openVPN, VPNType::ikev2),
                         [](const testing::TestParamInfo<VPNType>& info) {
                             return info.param == VPNType::openVPN ? "OpenVPN" : "IKEv2";
                         });

// A cancel after the connect call, the changing line assigned to this device at the service by then:
// the attempt reports it ended, so the next press connects without asking whether another device may
// lose the line.
class CancelledConnectTest : public DetailFlowTest, public testing::WithParamInterface<VPNType> {};

TEST_P(CancelledConnectTest, ACancelAfterTheConnectCallFreesTheChangingLineForTheNextPress) {
    const VPNType type = GetParam();
    const bool openVPN = type == VPNType::openVPN;
    const auto holdStart = [&](bool held) {
        {
            std::lock_guard lock(services->system->mutex);
            (openVPN ? services->system->holdOpenVPNStart : services->system->holdIKEv2Start) = held;
        }
        services->system->startReleased.notify_all();
    };
    const auto press = [&](VPNDetailViewModel& vm) {
        seenSleeps = clock.sleeps().size();
        toggle(vm);
        if (openVPN) passActivation(500ms);
        ASSERT_TRUE(waitFor([&] { return journalHas(openVPN ? "openVPN.start" : "ikev2.start"); }))
            << testing::PrintToString(timeline);
    };
    holdStart(true);
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{type});
    press(*vm);
    ASSERT_EQ(requestsTo("/api/v2/app/connect").size(), 1u);
    vm->connectVPN().cancel();
    ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
    vm->connectVPN().wait();
    ASSERT_EQ(bodiesTo(kTerminated).size(), 1u) << "the cancelled attempt reports the line";
    EXPECT_NE(bodiesTo(kTerminated)[0].find("S0000002"), std::string::npos);

    holdStart(false);
    services->journal->clear();
    const std::size_t from = timeline.size();
    press(*vm);
    ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
    const Strings after(timeline.begin() + static_cast<std::ptrdiff_t>(from), timeline.end());
    EXPECT_FALSE(std::count(after.begin(), after.end(), "popup DuplicateDevice"))
        << testing::PrintToString(after);
    EXPECT_EQ(vpn->currentSubID(), "S0000002");
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, CancelledConnectTest,
                         testing::Values(VPNType::openVPN, VPNType::ikev2),
                         [](const testing::TestParamInfo<VPNType>& info) {
                             return info.param == VPNType::openVPN ? "OpenVPN" : "IKEv2";
                         });

TEST_F(DetailFlowTest, ASwitchWithoutTheTunnelSideLeavesTheOldLineRunning) {
    useTunnelSide(false);
    {
        std::lock_guard lock(services->system->mutex);
        services->system->tunnelProfile = "S0000002";
        services->system->tunnelStatus = vpncontrol::VPNStatus::connected;
    }
    useTunnelSide(false);
    ASSERT_EQ(vpn->currentSubID(), "S0000002");
    services->journal->clear();

    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    ASSERT_TRUE(waitFor([&] { return clock.sleeps().size() > seenSleeps; }));
    passActivation(1s);
    ASSERT_TRUE(waitFor([&] { return seen("popup LaunchSysex"); }));
    runner->waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline, (Strings{"popup DuplicateConnect", "popup LaunchSysex"}));
    EXPECT_EQ(vpn->currentSubID(), "S0000002");
    EXPECT_TRUE(vpnJournal().empty()) << testing::PrintToString(vpnJournal());
}

TEST_F(DetailFlowTest, ASwitchFromAMarkedLineReportsItTwoSecondsBeforeTheNewStart) {
    connectedLine("S0000002", true);
    app::prepareTokenHandoff(*keychain);
    const auto oldKey = keyItem();
    auto vm = detail("S0000001");
    loaded(*vm);
    service->clearRequests();
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    passActivation(1s); // the activation
    ASSERT_TRUE(waitFor([&] { return seen("popup Disconnect") && !vpn->current(); }));
    EXPECT_TRUE(bodiesTo(kTerminated).empty()) << "not before the 2 s";
    passNext(2s);
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); }));

    // The ended line is the one reported, before the new line's own terminate and connect.
    ASSERT_EQ(bodiesTo(kTerminated).size(), 1u);
    EXPECT_NE(bodiesTo(kTerminated)[0].find("S0000002"), std::string::npos);
    EXPECT_LT(firstRequest(kTerminated), firstRequest("/api/v2/app/terminate"));
    EXPECT_LT(firstRequest("/api/v2/app/terminate"), firstRequest("/api/v2/app/connect"));
    EXPECT_FALSE(seen("Complete_VPN false publicIP=")) << "nothing posted for the old line";
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
    EXPECT_FALSE(vpn->isNeedTerminated()) << "the new line is static";
    const auto newKey = keyItem();
    ASSERT_TRUE(newKey);
    EXPECT_NE(newKey, oldKey);
    EXPECT_EQ(handedOverToken(*newKey), keychain->getToken());
}

// A switch whose terminated report for the old line fails: the report is tried once more, the old
// line stays down, nothing connects and the member reads the failed-connect popup.
TEST_F(DetailFlowTest, ASwitchWhoseTerminatedReportFailsEndsInTheFailedConnectPopup) {
    connectedLine("S0000002", true);
    app::prepareTokenHandoff(*keychain);
    service->addRule({{"path", kTerminated}, {"status", 500}});
    auto vm = detail("S0000001");
    loaded(*vm);
    service->clearRequests();
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    passActivation(1s);
    ASSERT_TRUE(waitFor([&] { return seen("popup Disconnect") && !vpn->current(); }));
    passNext(2s);
    ASSERT_TRUE(runClockUntil([&] { return seen("popup FailConnect"); })) << testing::PrintToString(timeline);
    runner->waitIdle();
    QCoreApplication::processEvents();

    EXPECT_EQ(timeline, (Strings{"popup DuplicateConnect", "popup Disconnect",
                                 "Complete_VPN false publicIP=", "List_Reset", "popup FailConnect"}));
    ASSERT_EQ(bodiesTo(kTerminated).size(), 2u);
    for (const auto& body : bodiesTo(kTerminated))
        EXPECT_NE(body.find("S0000002"), std::string::npos);
    EXPECT_EQ(firstRequest("/api/v2/app/connect"), -1);
    EXPECT_FALSE(vpn->isNeedTerminated()) << "the mark goes with the second try";
    EXPECT_FALSE(vpn->current());
}

// A switch cut short while it waits for the tunnel side (the flows stop): the old line, still
// running then, is stopped by the clean-up, and the member reads the failed-connect popup.
TEST_F(DetailFlowTest, ASwitchCutShortBeforeItsDisconnectStillStopsTheOldLine) {
    connectedLine("S0000002");
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    ASSERT_TRUE(waitFor([&] { return clock.sleeps().size() > seenSleeps && clock.waiting() > 0; }));
    ASSERT_EQ(vpn->currentSubID(), "S0000002");
    runner.reset(); // stops the switch in its wait and joins it
    ASSERT_TRUE(waitFor([&] { return seen("popup FailConnect"); })) << testing::PrintToString(timeline);
    EXPECT_FALSE(vpn->current());
    EXPECT_FALSE(seen("popup Disconnect"));
    EXPECT_EQ(firstRequest("/api/v2/app/connect"), -1);
}

// A switch to a line with IKEv2 chosen: no wait for the tunnel side, and the old line's key item and
// hand-off file go before the new attempt, which gets no key.
TEST_F(DetailFlowTest, ASwitchToIKEv2RemovesTheOldKeyAndFileWithoutAnActivationWait) {
    connectedLine("S0000002");
    app::prepareTokenHandoff(*keychain);
    ASSERT_TRUE(keyItem() && handOffFileExists());
    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    ASSERT_TRUE(waitFor([&] { return vm->connectVPN().step() != nullptr; }))
        << testing::PrintToString(timeline);
    vm->connectVPN().cancel();
    EXPECT_TRUE(waitsBesidesTheCompletion().empty()) << "no wait for an activation";
    EXPECT_TRUE(seen("popup Disconnect"));
    EXPECT_FALSE(keyItem());
    EXPECT_FALSE(handOffFileExists());
    EXPECT_NE(vpn->currentSubID(), "S0000002");
    {
        std::lock_guard lock(services->system->mutex);
        for (const auto& config : services->system->openVPNConfigs)
            EXPECT_TRUE(!config || config->cryptionKey.empty()) << "no OpenVPN start with a key";
    }
}

// The token cannot be sealed on a connect: nothing starts and only "Complete_VPN" false tells; the new key
// item stays and the old line's file is gone.
TEST_F(DetailFlowTest, ASealingFailureOnConnectStartsNothing) {
    app::prepareTokenHandoff(*keychain);
    const auto oldKey = keyItem();
    ASSERT_TRUE(oldKey && handOffFileExists());
    failSealing();
    auto vm = detail("S0000001");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    service->clearRequests();
    toggle(*vm);
    passActivation(500ms);
    ASSERT_TRUE(waitFor([&] { return seen("Complete_VPN false publicIP="); }))
        << testing::PrintToString(timeline);
    runner->waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline, (Strings{"Complete_VPN false publicIP="}));
    EXPECT_FALSE(vm->connectVPN().step()) << "no attempt started";
    EXPECT_EQ(firstRequest("/api/v2/app/connect"), -1);
    const auto key = keyItem();
    ASSERT_TRUE(key);
    EXPECT_NE(key, oldKey);
    EXPECT_FALSE(handOffFileExists());
}

// The token cannot be sealed on a switch from a marked line: the old line has stopped and is reported
// once, nothing connects, and the member reads the failed-connect popup after "Complete_VPN" and
// "List_Reset".
TEST_F(DetailFlowTest, ASealingFailureOnASwitchEndsInTheFailedConnectPopup) {
    connectedLine("S0000002", true);
    app::prepareTokenHandoff(*keychain);
    failSealing();
    auto vm = detail("S0000001");
    loaded(*vm);
    service->clearRequests();
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    passActivation(1s);
    ASSERT_TRUE(waitFor([&] { return seen("popup Disconnect") && !vpn->current(); }));
    passNext(2s); // the terminated report's delay
    ASSERT_TRUE(runClockUntil([&] { return seen("popup FailConnect"); })) << testing::PrintToString(timeline);
    runner->waitIdle();
    QCoreApplication::processEvents();

    EXPECT_EQ(timeline, (Strings{"popup DuplicateConnect", "popup Disconnect",
                                 "Complete_VPN false publicIP=", "List_Reset", "popup FailConnect"}));
    ASSERT_EQ(bodiesTo(kTerminated).size(), 1u);
    EXPECT_NE(bodiesTo(kTerminated)[0].find("S0000002"), std::string::npos);
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_EQ(firstRequest("/api/v2/app/connect"), -1);
    EXPECT_FALSE(vpn->current());
    EXPECT_FALSE(handOffFileExists());
}

// A token the provider refreshed while the old line ran is taken into the token item before the
// switch removes the key and the file, and it is the token handed to the new line.
TEST_F(DetailFlowTest, ASwitchKeepsTheTokenTheProviderRefreshed) {
    connectedLine("S0000002");
    app::prepareTokenHandoff(*keychain);
    const auto oldKey = keyItem();
    ASSERT_TRUE(oldKey);
    auto vm = detail("S0000001");
    loaded(*vm);
    toggle(*vm);
    ASSERT_TRUE(waitFor([&] { return seen("popup DuplicateConnect"); }));
    seenSleeps = clock.sleeps().size();
    answerPopup(true);
    // The provider rotates the token while the switch waits for the tunnel side.
    passNext(1s, [&] {
        systemExtensions->waitForRequests();
        tunnel::KeychainStorage provider(folder, std::nullopt, logger);
        provider.configure("VORKA", "group.app.vorka.client", *oldKey, false);
        provider.saveRefreshToken(std::string("provider-rotated"));
    });
    ASSERT_TRUE(waitFor([&] { return seen(kConnected); })) << testing::PrintToString(timeline);
    EXPECT_EQ(keychain->itemToken(), "provider-rotated");
    const auto newKey = keyItem();
    ASSERT_TRUE(newKey);
    EXPECT_EQ(handedOverToken(*newKey), "provider-rotated");
}

TEST_F(DetailFlowTest, ARefusedTerminatedReportOnDisconnectSignsOutWithThePopupTakenDown) {
    connectedLine("S0000002", true);
    app::prepareTokenHandoff(*keychain);
    service->addRule({{"path", kTerminated}, {"status", 401}});
    auto vm = detail("S0000002");
    loaded(*vm);
    seenSleeps = clock.sleeps().size();
    toggle(*vm);
    passNext(2s);
    ASSERT_TRUE(waitFor([&] { return app->rootView() == app::RootStatus::Login; }));
    runner->waitIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline, (Strings{"popup Disconnect", "popup hidden"}));
    EXPECT_FALSE(app->isRootPopup());
    EXPECT_TRUE(vpn->isNeedTerminated()) << "the mark stays";
    EXPECT_TRUE(keyItem());
    EXPECT_TRUE(handOffFileExists());
}

} // namespace
} // namespace vorka::test
