#include "DetailFixture.h"

namespace vorka::test {
namespace {

using app::VPNDetailViewModel;
using app::VPNRadioViewStatus;
using vpncontrol::CurrentVPN;
using vpncontrol::VPNType;
using RowStatus = VPNRadioViewStatus::Status;

TEST_F(DetailTest, AFreshScreenWaitsUnderTheIndicatorThenShowsTheLine) {
    auto vm = detail("S0000001");
    EXPECT_TRUE(vm->isShowIndicator());
    EXPECT_EQ(vm->viewStatus(), VPNDetailViewModel::Content);
    EXPECT_EQ(vm->cells().pillText, "VPN_Disconnect");
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);
    EXPECT_EQ(vm->radio(), VPNRadioViewStatus{});
    EXPECT_TRUE(vm->radio().isEnable);
    EXPECT_EQ(vm->radio().ikev2, RowStatus::enable);

    bool done = false;
    vm->onAppear([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return vm->line().has_value(); }));
    EXPECT_TRUE(vm->isShowIndicator()) << "shown for at least 1 s";
    passNext(1s);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(vm->isShowIndicator());
    EXPECT_EQ(vm->line()->publicIP, "203.0.113.1");
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect);
    EXPECT_TRUE(vm->connectDate().isEmpty());
}

TEST_F(DetailTest, TheButtonFollowsTheLineAndTheCurrentConnection) {
    const struct {
        const char* line;
        std::optional<CurrentVPN> current;
        VPNDetailViewModel::ViewStatus view;
        VPNDetailViewModel::ButtonStatus button;
        bool radioLocked;
    } rows[] = {
        {"S0000001", std::nullopt, VPNDetailViewModel::Content, VPNDetailViewModel::Connect, false},
        {"S0000001", CurrentVPN{VPNType::ikev2, "S0000001", {}}, VPNDetailViewModel::Content,
         VPNDetailViewModel::Disconnect, true},
        {"S0000001", CurrentVPN{VPNType::openVPN, "S0000002", {}}, VPNDetailViewModel::Content,
         VPNDetailViewModel::Connect, false},
        {"S0000003", std::nullopt, VPNDetailViewModel::NoService, VPNDetailViewModel::ServiceApply, false},
        {"S0000003", CurrentVPN{VPNType::openVPN, "S0000002", {}}, VPNDetailViewModel::NoService,
         VPNDetailViewModel::ServiceApply, false},
        {"S0000003", CurrentVPN{VPNType::openVPN, "S0000003", {}}, VPNDetailViewModel::NoService,
         VPNDetailViewModel::OnlyDisconnect, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.line) + (row.current ? " current " + *row.current->subID : " no VPN"));
        vpn->setCurrent(row.current);
        vpnStatus.report(row.current ? netext::VPNStatus::connected : netext::VPNStatus::disconnected);
        auto vm = detail(row.line);
        loaded(*vm);
        EXPECT_EQ(vm->viewStatus(), row.view);
        EXPECT_EQ(vm->buttonStatus(), row.button);
        EXPECT_EQ(connection.isRunning(), row.current.has_value());
        EXPECT_EQ(vm->isCurrentVPN(), row.current && row.current->subID == row.line);
        EXPECT_EQ(!vm->radio().isEnable, row.radioLocked);
        if (row.radioLocked) {
            // The protocol of the running connection, the other row out of reach.
            EXPECT_EQ(vm->radio().type, *row.current->type);
            const bool ikev2 = row.current->type == VPNType::ikev2;
            EXPECT_EQ(vm->radio().ikev2, ikev2 ? RowStatus::select : RowStatus::disable);
            EXPECT_EQ(vm->radio().openVPN, ikev2 ? RowStatus::disable : RowStatus::select);
        }
    }
}

TEST_F(DetailTest, AFailedLoadSignsOutOnARefusedTokenAndHandsOtherFailuresToTheSharedHandling) {
    service->addRule({{"path", "/api/v2/app/service/S0000001"}, {"status", 401}});
    auto vm = detail("S0000001");
    bool done = false;
    vm->load([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(vm->isShowIndicator());
    EXPECT_EQ(app->rootView(), app::RootStatus::Login);
    EXPECT_TRUE(popups.empty()) << "no network-error popup";

    // Any other server failure: the shared handling, here the network-error popup.
    service->clearRules();
    service->addRule({{"path", "/api/v2/app/service/S0000001"}, {"status", 500}});
    auto second = detail("S0000001");
    done = false;
    second->load([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(second->isShowIndicator());
    EXPECT_EQ(popups, (std::vector<app::PopupKind::Value>{app::PopupKind::NetworkError}));
    EXPECT_FALSE(second->line());
}

TEST_F(DetailTest, StatusReportsSetTheTextAndTheTicker) {
    const struct {
        netext::VPNStatus status;
        const char* text;
    } rows[] = {{netext::VPNStatus::invalid, "VPN_Disconnect"},
                {netext::VPNStatus::disconnected, "VPN_Disconnect"},
                {netext::VPNStatus::connecting, "VPN_Connecting"},
                {netext::VPNStatus::reasserting, "VPN_Connecting"},
                {netext::VPNStatus::disconnecting, "VPN_Connecting"},
                {netext::VPNStatus::connected, "VPN_Connected"}};
    auto vm = detail("S0000001");
    for (const auto& row : rows) {
        vpnStatus.report(row.status);
        EXPECT_EQ(connection.status(), row.status);
        EXPECT_EQ(app::VPNDetailViewModel::statusKey(connection.status()), std::string(row.text));
    }
    EXPECT_EQ(vpn->adoptedStatus(), netext::VPNStatus::invalid) << "nothing writes the status down";
}

// vpnd reporting the attempt's line connected brings the whole connected look at once: the pill,
// the button, the flags and the locked rows, without waiting for the attempt's completion and the
// reload that follows it.
TEST_F(DetailTest, TheConnectedLookComesWithTheConnectedStatus) {
    auto vm = detail("S0000001");
    loaded(*vm);
    ASSERT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect);
    vpnStatus.report(netext::VPNStatus::connecting);
    vpn->setCurrent(CurrentVPN{VPNType::ikev2, "S0000001", {}}); // the attempt names its line
    ASSERT_TRUE(waitFor([&] { return vm->isCurrentVPN(); }));
    vpnStatus.report(netext::VPNStatus::connected);
    EXPECT_EQ(vm->cells().pill, netext::VPNStatus::connected);
    EXPECT_TRUE(connection.isRunning());
    EXPECT_TRUE(vm->isCurrentVPN());
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);
    EXPECT_FALSE(vm->radio().isEnable);
    EXPECT_EQ(vm->radio().type, VPNType::ikev2);
    EXPECT_EQ(clock.sleeps().size(), seenSleeps) << "no wait and no reload";

    // Another line's connection: the pill stays off and the button offers this line.
    auto other = detail("S0000002");
    loaded(*other);
    vpnStatus.report(netext::VPNStatus::connected);
    EXPECT_TRUE(connection.isRunning());
    EXPECT_FALSE(other->isCurrentVPN());
    EXPECT_EQ(other->cells().pill, netext::VPNStatus::disconnected);
    EXPECT_EQ(other->buttonStatus(), VPNDetailViewModel::Connect);
    vm->stopTimer();
    other->stopTimer();
}

// The detail and the list (the home's summary is the same view model) read one connection state.
// After a connected line, each status vpnd may report, with or without the attempt's completion
// and with the screens made again in between, leaves both agreeing with the state: the whole look
// moves, and a line that does not run offers "Connect" with free rows.
TEST_F(DetailTest, EveryStatusAfterConnectedLeavesTheScreensAgreeingWithTheState) {
    using S = netext::VPNStatus;
    const auto reload = [&](app::VPNListViewModel& list) {
        bool done = false;
        list.refreshPage(false, [&] { done = true; });
        ASSERT_TRUE(runClockUntil([&] { return done; }));
    };
    const auto agree = [&](VPNDetailViewModel& detail, app::VPNListViewModel& list) {
        reload(list);
        // The list leads with the manager's line, also while its tunnel is down, then without an
        // address.
        const auto& current = connection.current();
        if (current && current->subID) {
            ASSERT_FALSE(list.currentService().empty());
            EXPECT_EQ(list.currentService()[0].subID, *current->subID);
            EXPECT_EQ(list.currentService()[0].publicIP.empty(), connection.status() == S::disconnected);
        }
        const auto line = connection.lineID();
        const bool mine = line == "S0000001";
        EXPECT_EQ(detail.isCurrentVPN(), mine);
        EXPECT_EQ(detail.buttonStatus(), mine ? VPNDetailViewModel::Disconnect : VPNDetailViewModel::Connect);
        EXPECT_EQ(detail.radio().isEnable, !mine);
        EXPECT_EQ(detail.cells().pill, mine ? connection.status() : S::disconnected);
        EXPECT_EQ(detail.connectDate().isEmpty(), !(mine && connection.isConnected()));
    };
    {
        std::lock_guard lock(services->system->mutex);
        services->system->tunnelDate = clock.wallNow() - 5s;
    }
    for (const bool completion : {false, true}) {
        for (const auto status :
             {S::invalid, S::disconnected, S::connecting, S::reasserting, S::disconnecting, S::connected}) {
            SCOPED_TRACE(std::string(completion ? "with" : "without") + " a completion, status " +
                         std::to_string(static_cast<int>(status)));
            connectedLine("S0000001");
            vpnStatus.report(S::connected);
            auto detail = this->detail("S0000001");
            auto list = std::make_unique<app::VPNListViewModel>(deps());
            loaded(*detail);
            ASSERT_TRUE(connection.isConnected());
            agree(*detail, *list);

            // A drop, charon's death, a stop from elsewhere: vpnd's word alone.
            vpnStatus.report(status);
            agree(*detail, *list);
            if (completion) { // its wait and the reload, ended once the line was asked for again
                const std::string path = "/api/v2/app/service/S0000001";
                const auto asked = requestsTo(path).size();
                notices.completeVPN(status == S::connected, "");
                ASSERT_TRUE(runClockUntil(
                    [&] { return requestsTo(path).size() > asked && !detail->isShowIndicator(); }));
            }
            agree(*detail, *list);

            detail.reset();
            list.reset();
            detail = this->detail("S0000001");
            list = std::make_unique<app::VPNListViewModel>(deps());
            loaded(*detail);
            agree(*detail, *list);
        }
    }
}

// The completion's wait and reload never set the look: whatever ended or started meanwhile is
// what the screen shows after them.
TEST_F(DetailTest, ACompletionsTailLeavesTheLookToTheState) {
    const struct {
        const char* name;
        bool connected; // the completion's word
        bool runsAfter; // what runs when its tail comes
    } cases[] = {{"the line ended before the tail", true, false},
                 {"the line started again before the tail", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vpn->setCurrent(c.connected ? std::optional(CurrentVPN{VPNType::ikev2, "S0000001", {}})
                                    : std::nullopt);
        vpnStatus.report(c.connected ? netext::VPNStatus::connected : netext::VPNStatus::disconnected);
        auto vm = detail("S0000001");
        loaded(*vm);
        bool done = false;
        vm->handleCompleteVPN(c.connected, [&] { done = true; });
        vpn->setCurrent(c.runsAfter ? std::optional(CurrentVPN{VPNType::ikev2, "S0000001", {}})
                                    : std::nullopt);
        vpnStatus.report(c.runsAfter ? netext::VPNStatus::connected : netext::VPNStatus::disconnected);
        ASSERT_TRUE(runClockUntil([&] { return done; }));
        EXPECT_EQ(connection.isRunning(), c.runsAfter);
        EXPECT_EQ(connection.lineID(), c.runsAfter ? std::optional<std::string>("S0000001") : std::nullopt)
            << "a press would ask to switch from a line that does not run";
        EXPECT_EQ(vm->buttonStatus(),
                  c.runsAfter ? VPNDetailViewModel::Disconnect : VPNDetailViewModel::Connect);
        EXPECT_EQ(vm->radio().isEnable, !c.runsAfter);
    }
}

// The address an attempt reports shows at once and stays: the reload's older server line does not
// show in between.
TEST_F(DetailTest, TheReportedAddressReplacesTheOldOneOnce) {
    vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000001", {}});
    vpnStatus.report(netext::VPNStatus::connected);
    auto vm = detail("S0000001");
    loaded(*vm);
    ASSERT_EQ(vm->cells().addressText, "203.0.113.1");
    Strings shown;
    QObject::connect(vm.get(), &VPNDetailViewModel::cellsChanged, vm.get(), [&] {
        const auto text = vm->cells().addressText.toStdString();
        if (shown.empty() || shown.back() != text) shown.push_back(text);
    });
    bool reloaded = false;
    QObject::connect(vm.get(), &VPNDetailViewModel::isShowIndicatorChanged, vm.get(),
                     [&] { reloaded = !vm->isShowIndicator(); });
    notices.completeVPN(true, "198.51.100.99");
    ASSERT_TRUE(runClockUntil([&] { return reloaded; }));
    EXPECT_EQ(shown, Strings{"198.51.100.99"});
    EXPECT_EQ(vm->line()->publicIP, "203.0.113.1") << "the line stays as the server sent it";
}

// The card's cells, as the screen reads them, move with the status reports and with this line
// becoming the current one.
TEST_F(DetailTest, TheCellsFollowTheStatusAndTheCurrentLine) {
    using app::VPNStatusModel;
    const auto cell = [](const VPNDetailViewModel& vm, const char* name) { return vm.property(name); };
    vpnStatus.report(netext::VPNStatus::disconnected);
    auto vm = detail("S0000002"); // a changing address
    EXPECT_FALSE(cell(*vm, "hasLine").toBool());
    loaded(*vm);
    EXPECT_TRUE(cell(*vm, "isLive").toBool());
    EXPECT_EQ(cell(*vm, "lineID").toString(), "S0000002");
    EXPECT_EQ(cell(*vm, "addressText").toString(), "-");

    vpnStatus.report(netext::VPNStatus::connected);
    EXPECT_EQ(cell(*vm, "addressText").toString(), "203.0.113.2");
    EXPECT_EQ(connection.status(), netext::VPNStatus::connected);
    EXPECT_EQ(cell(*vm, "pillStatus").value<VPNStatusModel::Status>(), VPNStatusModel::Disconnected);
    EXPECT_EQ(cell(*vm, "pillText").toString(), "VPN_Disconnect");

    vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000002", {}});
    ASSERT_TRUE(waitFor([&] { return vm->isCurrentVPN(); })); // the manager's notice, no screen asking
    EXPECT_EQ(cell(*vm, "pillStatus").value<VPNStatusModel::Status>(), VPNStatusModel::Connected);
    EXPECT_EQ(cell(*vm, "pillText").toString(), "VPN_Connected");
}

TEST_F(DetailTest, TheConnectedTimeTicksEverySecondAndStopsWithTheScreenLeavingTheVPNAlone) {
    {
        std::lock_guard lock(services->system->mutex);
        services->system->tunnelDate = clock.wallNow() - (27h + 3min + 9s);
    }
    connectedLine("S0000001"); // adopted connected: the ticker starts with the load

    auto vm = detail("S0000001");
    bool done = false;
    vm->load([&] { done = true; });
    // The first text at once, hours past a day.
    ASSERT_TRUE(waitFor([&] { return vm->connectDate() == "27:03:09"; }));
    ASSERT_TRUE(sleepers(2)); // the indicator's wait and the ticker's
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return done && vm->connectDate() == "27:03:10"; }));
    ASSERT_TRUE(sleepers(1));
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return vm->connectDate() == "27:03:11"; }));

    vm->stopTimer();
    ASSERT_TRUE(waitFor([&] { return vm->connectDate().isEmpty(); }));
    clock.advance(3s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm->connectDate().isEmpty()) << "no tick after the stop";

    // A completeVPN that reports the line up starts it again; the screen going stops it.
    bool completed = false;
    vm->handleCompleteVPN(true, [&] { completed = true; });
    // Its reload starts the loop too, so several waits race: the clock just runs on.
    ASSERT_TRUE(runClockUntil([&] { return completed && !vm->connectDate().isEmpty(); }));
    vm.reset();
    EXPECT_EQ(vpn->currentSubID(), "S0000001");
    EXPECT_TRUE(vpnJournal().empty()) << "the VPN is not touched";
}

TEST_F(DetailTest, ACompletedConnectShowsTheNewAddressOnlyWhenOneCame) {
    auto vm = detail("S0000001");
    loaded(*vm);
    vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000001", {}});
    vpnStatus.report(netext::VPNStatus::connected);
    for (const char* address : {"", "198.51.100.99"}) {
        SCOPED_TRACE(address);
        vm->setIsDisableButton(true);
        notices.completeVPN(true, address);
        ASSERT_TRUE(waitFor([&] { return !vm->isDisableButton(); }));
        passNext(500ms);
        passNext(1s);
        ASSERT_TRUE(waitFor([&] { return vm->isCurrentVPN() && !vm->isShowIndicator(); }));
        EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);
        EXPECT_FALSE(vm->radio().isEnable);
        EXPECT_EQ(vm->cells().addressText.toStdString(), *address ? address : "203.0.113.1");
        EXPECT_FALSE(store->fetchService()) << "the connect keeps the line, not the screen";
        vm->stopTimer();
    }
}

// The service never says which protocol a line takes: a line's screen opens on the protocol that
// line last connected with, kept in the store; other lines, and a failed connect, change nothing.
TEST_F(DetailTest, ALinesScreenOpensOnTheProtocolItLastConnectedWith) {
    {
        auto vm = detail("S0000001");
        loaded(*vm);
        EXPECT_EQ(vm->radio().type, VPNType::openVPN);
        vpn->setCurrent(CurrentVPN{VPNType::ikev2, "S0000001", {}});
        vpnStatus.report(netext::VPNStatus::connected);
        notices.completeVPN(true, "");
        ASSERT_TRUE(waitFor([&] { return store->lineProtocol("S0000001").has_value(); }));
        EXPECT_EQ(store->lineProtocol("S0000001"), "IKEv2");

        vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000001", {}});
        notices.completeVPN(false, "");
        passNext(500ms);
        EXPECT_EQ(store->lineProtocol("S0000001"), "IKEv2");
        vm->stopTimer();
    }
    vpn->setCurrent(std::nullopt);
    vpnStatus.report(netext::VPNStatus::disconnected);
    auto again = detail("S0000001");
    loaded(*again);
    EXPECT_EQ(again->radio().type, VPNType::ikev2);
    EXPECT_EQ(again->radio().ikev2, RowStatus::select);
    EXPECT_TRUE(again->radio().isEnable);
    auto other = detail("S0000002");
    EXPECT_EQ(other->radio().type, VPNType::openVPN);
}

// A connection that has ended shows on the button at once, not after the reload that follows.
TEST_F(DetailTest, AnEndedConnectionShowsOnTheButtonAtOnce) {
    auto vm = detail("S0000001");
    vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000001", {}});
    vpnStatus.report(netext::VPNStatus::connected);
    loaded(*vm);
    ASSERT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);

    vpn->setCurrent(std::nullopt);
    vm->setIsDisableButton(true);
    notices.completeVPN(false, "");
    // The manual clock stands still: neither the 0.5 s wait nor the reload has passed.
    ASSERT_TRUE(waitFor([&] { return !vm->isDisableButton(); }));
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect);
    EXPECT_FALSE(connection.isRunning());
    EXPECT_TRUE(vm->radio().isEnable);

    // The reload confirms it.
    passNext(500ms);
    passNext(1s);
    ASSERT_TRUE(waitFor([&] { return !vm->isShowIndicator(); }));
    EXPECT_EQ(vm->buttonStatus(), VPNDetailViewModel::Connect);
}

// A load that fails on the network while this line's OpenVPN tunnel is down: the tunnel is stopped,
// the line asked for again, and the screen is disconnected with its rows free, whatever came back.
TEST_F(DetailTest, ANetworkFailureOverADownedTunnelLeavesTheScreenDisconnected) {
    const struct {
        const char* name;
        bool loadedBefore;
        int failures; // of the line's requests from now on
        VPNDetailViewModel::ButtonStatus button;
    } cases[] = {
        {"the repeat answers", true, 1, VPNDetailViewModel::Connect},
        {"no line data ever came", false, 2, VPNDetailViewModel::OnlyDisconnect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->clearRules();
        connectedLine("S0000001");
        auto vm = detail("S0000001");
        if (c.loadedBefore) {
            loaded(*vm);
            ASSERT_EQ(vm->buttonStatus(), VPNDetailViewModel::Disconnect);
            ASSERT_FALSE(vm->radio().isEnable);
        }
        {
            std::lock_guard lock(services->system->mutex);
            services->system->statusReplies = {
                tunnel::encodeResponse(tunnel::OpenVPNMessageResponse::disconnected())};
        }
        service->addRule({{"path", "/api/v2/app/service/S0000001"}, {"times", c.failures}, {"status", 500}});
        popups.clear();
        bool done = false;
        vm->load([&] { done = true; });
        ASSERT_TRUE(runClockUntil([&] { return done; }));
        EXPECT_EQ(popups,
                  (std::vector<app::PopupKind::Value>{app::PopupKind::Disconnect, app::PopupKind::Empty}));
        EXPECT_FALSE(vpn->current());
        EXPECT_FALSE(connection.isRunning());
        EXPECT_EQ(vm->line().has_value(), c.loadedBefore);
        EXPECT_EQ(vm->buttonStatus(), c.button);
        EXPECT_TRUE(vm->radio().isEnable);
        EXPECT_EQ(vm->radio().type, VPNType::openVPN);
        EXPECT_EQ(vm->radio().openVPN, RowStatus::select);
        EXPECT_EQ(vm->radio().ikev2, RowStatus::enable);
        EXPECT_FALSE(vm->isShowIndicator());
    }
}

// The screen goes while the line is asked for again after the tunnel was found down: the popup
// still goes.
TEST_F(DetailTest, AScreenThatGoesDuringTheRepeatedRequestStillTakesThePopupDown) {
    connectedLine("S0000001");
    auto vm = detail("S0000001");
    {
        std::lock_guard lock(services->system->mutex);
        services->system->statusReplies = {
            tunnel::encodeResponse(tunnel::OpenVPNMessageResponse::disconnected())};
    }
    const std::string path = "/api/v2/app/service/S0000001";
    service->addRule({{"path", path}, {"times", 1}, {"status", 500}});
    service->addRule({{"path", path}, {"times", 1}, {"delayMs", 3000}});
    popups.clear();
    vm->load();
    ASSERT_TRUE(runClockUntil([&] { return requestsTo(path).size() == 2; }));
    EXPECT_EQ(popups, std::vector<app::PopupKind::Value>{app::PopupKind::Disconnect});
    vm.reset();
    ASSERT_TRUE(waitFor([&] { return popups.size() == 2; }));
    EXPECT_EQ(popups.back(), app::PopupKind::Empty);
    EXPECT_FALSE(vpn->current());
}

// A load that fails outside the API (here cancelled): the only way left is ending the connection
// when there is one, and no button at all when there is none.
TEST_F(DetailTest, ALoadFailingOutsideTheAPIOffersOnlyDisconnectWithAVPNAndNothingWithout) {
    for (bool withVPN : {true, false}) {
        SCOPED_TRACE(withVPN ? "another line connected" : "no VPN");
        vpn->setCurrent(withVPN ? std::optional<CurrentVPN>(CurrentVPN{VPNType::openVPN, "S0000002", {}})
                                : std::nullopt);
        session->cancelLoads = true;
        auto vm = detail("S0000001");
        bool done = false;
        vm->load([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        session->cancelLoads = false;
        EXPECT_EQ(vm->buttonStatus(),
                  withVPN ? VPNDetailViewModel::OnlyDisconnect : VPNDetailViewModel::Empty);
        EXPECT_EQ(vm->viewStatus(), VPNDetailViewModel::Error);
        EXPECT_FALSE(vm->isShowIndicator());
        EXPECT_TRUE(popups.empty());
    }
}

// The protocol a screen's own connection runs on cannot be changed, neither through the property
// nor through the rows.
TEST_F(DetailTest, TheProtocolChoiceKeepsItsLock) {
    const struct {
        const char* name;
        std::optional<std::string> connected;
        bool locked;
    } cases[] = {{"no VPN", std::nullopt, false},
                 {"another line connected", "S0000002", false},
                 {"this line connected", "S0000001", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connected) {
            connectedLine(*c.connected);
        } else {
            vpn->setCurrent(std::nullopt);
        }
        auto vm = detail("S0000001");
        loaded(*vm);
        ASSERT_EQ(!vm->radio().isEnable, c.locked);

        // The property screens write.
        vm->setProperty("radioType", QVariant::fromValue(VPNDetailViewModel::IKEv2));
        EXPECT_EQ(vm->radio().type, c.locked ? VPNType::openVPN : VPNType::ikev2);

        vm->selectProtocol(VPNDetailViewModel::IKEv2);
        EXPECT_EQ(vm->radio().type, c.locked ? VPNType::openVPN : VPNType::ikev2);
        EXPECT_EQ(vm->radio().ikev2, c.locked ? RowStatus::disable : RowStatus::select);
        EXPECT_EQ(vm->radio().openVPN, c.locked ? RowStatus::select : RowStatus::enable);
        EXPECT_EQ(!vm->radio().isEnable, c.locked);
    }
}

TEST_F(DetailTest, PaymentOpensThePageOfTheLinesKind) {
    auto none = detail("S0000001");
    none->openPayment();
    auto dynamicLine = detail("S0000002");
    loaded(*dynamicLine);
    dynamicLine->openPayment();
    dynamicLine->openPayment(api::VPNServiceType::staticVPN);
    // The apply button of an ended line opens the fixed-IP page even for a changing-IP line.
    dynamicLine->applyService();
    EXPECT_EQ(opened, (Strings{app::AppConstant::staticPaymentURL(), app::AppConstant::dynamicPaymentURL(),
                               app::AppConstant::staticPaymentURL(), app::AppConstant::staticPaymentURL()}));
}

} // namespace
} // namespace vorka::test
