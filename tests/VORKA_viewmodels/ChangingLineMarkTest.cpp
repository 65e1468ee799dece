#include "RootFixture.h"

#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/usecases/KeptChangingLine.h"
#include "VORKA/window/AppStartup.h"
#include "vpncontrol/ChangingLineMark.h"

#include <atomic>
#include <thread>

namespace vorka::test {
namespace {

using vpncontrol::VPNType;

constexpr const char* kConnect = "/api/v2/app/connect";

// The changing line's mark against a service that assigns the line as its connect call arrives,
// with the member's store and its keeper.
class ChangingLineMarkTest : public QuitTest {
protected:
    void SetUp() override {
        QuitTest::SetUp();
        store->saveUser("main01", std::nullopt);
        keeper = std::make_unique<app::KeptChangingLine>(*vpn, *store);
    }
    void TearDown() override {
        service->holdAnswer(std::nullopt);
        QuitTest::TearDown();
    }

    // The terminated reports of `subID` the service saw from the `from`th request on.
    std::size_t reportsOf(const std::string& subID, std::size_t from = 0) const {
        const auto all = service->requests();
        return static_cast<std::size_t>(
            std::count_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), [&](const json& r) {
                return r["path"] == kTerminated && r["body"].is_object() &&
                       r["body"].value("subId", "") == subID;
            }));
    }
    std::string connectTypeOf(const std::string& subID) const {
        const json state = service->state();
        for (const auto& line : state["lines"])
            if (line["subId"] == subID) return line["connectType"].get<std::string>();
        return "(none)";
    }

    // The next run on the same store file, nothing adopted, reporting what this one left.
    bool nextRunReports() {
        app::CoreDataManager nextStore(temp.path() / "UserInfo.sqlite", logger);
        vpncontrol::VPNManager::Dependencies d;
        d.services = std::make_shared<FakeVPNServices>();
        d.keychain =
            std::make_shared<tunnel::KeychainStorage>((temp.path() / "next").string(), std::nullopt, logger);
        d.clock = &vpnClock;
        d.logger = &logger;
        d.executor = &vpnWork;
        vpncontrol::VPNManager nextVPN(std::move(d));
        nextVPN.setSignedInMember("main01"); // as its window says once the member is in
        app::KeptChangingLine nextKeeper(nextVPN, nextStore);
        return nextKeeper.reportLeftOver(api, {}) && !nextStore.changingLine("main01");
    }

    // `subID` connected by IKEv2 for the member signed in.
    void connectChanging(const std::string& subID) {
        auto vm = detail(subID);
        loaded(*vm);
        vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
        const auto from = timeline.size();
        vm->toggleConnection();
        ASSERT_TRUE(runClockUntil([&] {
            return seenSince(from, "Complete_VPN true") == 1 && runner->idle();
        })) << testing::PrintToString(timeline);
        vpnStatus.report(netext::VPNStatus::connected);
        ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }));
    }
    // The lines of the service's state with a copy of S0000002 as `subID`, another changing line.
    static json withChangingLine(json state, const std::string& subID, int no) {
        auto line = state["lines"][1];
        line["no"] = no;
        line["subId"] = subID;
        state["lines"].push_back(line);
        return state;
    }

    std::unique_ptr<app::KeptChangingLine> keeper;
};

// The connect call of the changing line S0000002 never answers at the client: the service has
// assigned the line by then, so its end is reported once, by this run or, killed, by the next.
enum class CutShort { quit, cancel, clientTimeOut, killed };

class ConnectCallCutShortTest : public ChangingLineMarkTest, public testing::WithParamInterface<CutShort> {};

TEST_P(ConnectCallCutShortTest, TheAssignedLineIsReportedOnce) {
    service->holdAnswer(kConnect);
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return service->heldArrivals() == 1; }));
    ASSERT_EQ(connectTypeOf("S0000002"), "connected") << "assigned as the call arrived";
    EXPECT_EQ(store->changingLine("main01"), "S0000002") << "kept as the call went out";

    switch (GetParam()) {
    case CutShort::quit:
        quit();
        vm->connectVPN().wait();
        break;
    case CutShort::cancel:
        notices.connectVPNCancel(); // what the popup's Cancel posts
        ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
        vm->connectVPN().wait();
        break;
    case CutShort::clientTimeOut: // the endpoint's own 3 s
        ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
        vm->connectVPN().wait();
        break;
    case CutShort::killed:
        keeper.reset(); // nothing of this run's ends runs
        EXPECT_EQ(reportsOf("S0000002"), 0u);
        EXPECT_TRUE(nextRunReports());
        break;
    }
    EXPECT_EQ(reportsOf("S0000002"), 1u) << testing::PrintToString(timeline);
    EXPECT_EQ(connectTypeOf("S0000002"), "disconnected") << "never left assigned";
    if (GetParam() == CutShort::killed) {
        vm->connectVPN().cancel();
        service->holdAnswer(std::nullopt);
        ASSERT_TRUE(runClockUntil([&] { return runner->idle(); }));
        vm->connectVPN().wait();
        return;
    }
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ConnectCallCutShortTest,
                         testing::Values(CutShort::quit, CutShort::cancel, CutShort::clientTimeOut,
                                         CutShort::killed),
                         [](const testing::TestParamInfo<CutShort>& info) {
                             switch (info.param) {
                             case CutShort::quit:
                                 return std::string("ByAQuit");
                             case CutShort::cancel:
                                 return std::string("ByTheMembersCancel");
                             case CutShort::clientTimeOut:
                                 return std::string("ByTheClientsTimeOut");
                             default:
                                 return std::string("ByAKill");
                             }
                         });

// The end of the changing line S0000002 still waits to be reported (its report failed at the
// detail's disconnect, the mark kept, or at a switch away from it, the mark given up and its row
// kept) when the member connects another changing line, S0000004. The mark and the row name one
// line: S0000002 is reported before S0000004 is asked for, and while the service does not answer
// that report S0000004 is held back, at most the attempt's hold, and then taken while S0000002 is
// reported again in the background until the service takes it. An answer that turns the report away
// ("status": false) ends the wait at once: asking again would not change it.
enum class WaitsFrom { detailDisconnect, aSwitch };
enum class Report { taken, failsAgain, rateLimited, turnedAway };
struct WaitingCase {
    const char* name;
    WaitsFrom from;
    Report report; // the service's answer to the waiting report
};

class AnEndThatWaitsTest : public ChangingLineMarkTest, public testing::WithParamInterface<WaitingCase> {
protected:
    void SetUp() override {
        ChangingLineMarkTest::SetUp();
        attemptClock = &clock; // the background reports' pauses pass only as the test moves them on
        auto state = withChangingLine(detailState(), "S0000004", 4);
        state["members"][0]["lines"].push_back("S0000004");
        serve(state);
        signIn();
    }
};

TEST_P(AnEndThatWaitsTest, IsReportedBeforeAnotherChangingLineIsTaken) {
    const auto [name, from, report] = GetParam();
    connectChanging("S0000002");
    service->addRule({{"path", kTerminated}, {"times", 100}, {"status", 504}, {"unserved", true}});
    auto old = detail("S0000002");
    loaded(*old);
    if (from == WaitsFrom::detailDisconnect) {
        old->disconnect();
    } else {
        auto fixed = detail("S0000001");
        loaded(*fixed);
        fixed->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
        fixed->toggleConnection();
        ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
        app->rootPopup().buttonStyle().choice(true);
    }
    ASSERT_TRUE(runClockUntil([&] { return !requestsTo(kTerminated).empty() && runner->idle(); }));
    vpnStatus.report(netext::VPNStatus::disconnected);
    ASSERT_TRUE(waitFor([&] { return !connection.isRunning(); }));
    ASSERT_EQ(store->changingLine("main01"), "S0000002") << "its end waits";
    ASSERT_EQ(vpn->isNeedTerminated(), from == WaitsFrom::detailDisconnect);
    if (report != Report::failsAgain) service->clearRules();
    if (report == Report::turnedAway)
        service->addRule({{"path", kTerminated}, {"body", {{"status", false}}}, {"unserved", true}});
    if (report == Report::rateLimited)
        service->addRule({{"path", kTerminated}, {"times", 100}, {"status", 429}, {"unserved", true}});

    const auto before = service->requests().size();
    const auto seenBefore = timeline.size();
    auto vm = detail("S0000004");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] {
        return (seenSince(seenBefore, "Complete_VPN") > 0 ||
                seenSince(seenBefore, "popup FailConnect") > 0) &&
               runner->idle();
    })) << testing::PrintToString(timeline);
    vm->connectVPN().wait();

    const auto all = service->requests();
    const auto position = [&](const char* path, const std::string& subID) {
        for (auto i = before; i < all.size(); ++i)
            if (all[i]["path"] == path && all[i]["body"].is_object() &&
                all[i]["body"].value("subId", "") == subID)
                return i;
        return all.size();
    };
    if (report == Report::failsAgain || report == Report::rateLimited) {
        // Held back only so long: the connect goes ahead, and S0000002's end is reported in the
        // background until the service takes it, its row kept until then.
        EXPECT_LT(position(kTerminated, "S0000002"), position(kConnect, "S0000004")) << "tried first";
        EXPECT_LT(position(kConnect, "S0000004"), all.size()) << testing::PrintToString(timeline);
        EXPECT_EQ(connectTypeOf("S0000004"), "connected");
        EXPECT_EQ(vpn->needTerminatedLine(), "S0000004");
        EXPECT_EQ(store->changingLine("main01"), "S0000002");
        EXPECT_EQ(connectTypeOf("S0000002"), "connected");
        service->clearRules();
        ASSERT_TRUE(runClockUntil([&] { return connectTypeOf("S0000002") == "disconnected"; }));
        EXPECT_TRUE(waitFor([&] { return store->changingLine("main01") == "S0000004"; }));
        return;
    }
    EXPECT_EQ(reportsOf("S0000002", before), 1u) << testing::PrintToString(all);
    EXPECT_LT(position(kTerminated, "S0000002"), position(kConnect, "S0000004")) << "reported first";
    EXPECT_EQ(connectTypeOf("S0000002"), report == Report::taken ? "disconnected" : "connected");
    EXPECT_EQ(connectTypeOf("S0000004"), "connected");
    EXPECT_EQ(vpn->needTerminatedLine(), "S0000004");
    EXPECT_EQ(store->changingLine("main01"), "S0000004");
}

INSTANTIATE_TEST_SUITE_P(
    AnotherLineConnected, AnEndThatWaitsTest,
    testing::Values(WaitingCase{"AfterTheDetailsDisconnect", WaitsFrom::detailDisconnect, Report::taken},
                    WaitingCase{"AfterASwitch", WaitsFrom::aSwitch, Report::taken},
                    WaitingCase{"UnansweredAgain", WaitsFrom::detailDisconnect, Report::failsAgain},
                    WaitingCase{"RateLimited", WaitsFrom::aSwitch, Report::rateLimited},
                    WaitingCase{"TurnedAwayByTheService", WaitsFrom::aSwitch, Report::turnedAway}),
    [](const testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

// Two members on one store: main01's end of its changing line S0000002 is refused at its sign-out
// (its row kept), then main02 signs in. main01's line is never reported with main02's tokens nor
// its row dropped by main02's doings, and it is reported once main01 signs in again.
enum class SecondMember { signsOut, connectsAndSignsOut };

class TwoMembersTest : public ChangingLineMarkTest, public testing::WithParamInterface<SecondMember> {
protected:
    void SetUp() override {
        ChangingLineMarkTest::SetUp();
        auto state = withChangingLine(detailState(), "S0000004", 4);
        state["members"].push_back({{"id", "main02"},
                                    {"password", "main02-pass"},
                                    {"type", "main"},
                                    {"name", "Lee"},
                                    {"lines", json::array({"S0000004"})}});
        serve(state);
        signIn();
        kept = keeper.get();
        makeRoot();
    }

    void signOut() {
        bool done = false;
        root->logout(true, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        vpnStatus.report(netext::VPNStatus::disconnected); // as vpnd tells once the line is down
    }
    // Once the sign-out before has let the member's row go, as the sign-in screen waits for it.
    void signInAs(const std::string& member) {
        bool ready = false;
        app->afterSignOut([&] { ready = true; });
        ASSERT_TRUE(waitFor([&] { return ready; }));
        api.login(member, member + "-pass");
        store->saveUser(member, std::nullopt);
        app->setUsername(QString::fromStdString(member));
        app->setRoot(app::RootStatus::Navigation);
    }
};

TEST_P(TwoMembersTest, TheFirstMembersKeptLineStaysTheirs) {
    connectChanging("S0000002");
    ASSERT_EQ(store->changingLine("main01"), "S0000002");
    service->addRule({{"path", kTerminated}, {"times", 100}, {"status", 504}, {"unserved", true}});
    signOut();
    ASSERT_EQ(store->changingLine("main01"), "S0000002") << "its refused end is kept";
    service->clearRules();

    const auto from = service->requests().size();
    signInAs("main02");
    if (GetParam() == SecondMember::connectsAndSignsOut) {
        connectChanging("S0000004");
        EXPECT_EQ(store->changingLine("main02"), "S0000004");
        EXPECT_EQ(store->changingLine("main01"), "S0000002") << "the second's connect leaves it";
    }
    signOut();
    EXPECT_EQ(reportsOf("S0000002", from), 0u) << "never with the second member's tokens";
    EXPECT_EQ(store->changingLine("main01"), "S0000002") << "the second's sign-out leaves it";
    if (GetParam() == SecondMember::connectsAndSignsOut) {
        EXPECT_EQ(reportsOf("S0000004", from), 1u);
        EXPECT_FALSE(store->changingLine("main02"));
    }

    signInAs("main01");
    ASSERT_TRUE(waitFor([&] { return !store->changingLine("main01"); }))
        << testing::PrintToString(service->requests());
    EXPECT_EQ(reportsOf("S0000002", from), 1u);
    EXPECT_EQ(connectTypeOf("S0000002"), "disconnected");
}

INSTANTIATE_TEST_SUITE_P(OnOneStore, TwoMembersTest,
                         testing::Values(SecondMember::signsOut, SecondMember::connectsAndSignsOut),
                         [](const testing::TestParamInfo<SecondMember>& info) {
                             return std::string(info.param == SecondMember::signsOut
                                                    ? "SecondSignsOut"
                                                    : "SecondConnectsAndSignsOut");
                         });

// A run that starts on the sign-in screen, no tokens loaded, with main01's kept changing line
// S0000002 (main01's window was killed while connecting it), its tunnel gone or still up. main02
// signs in and connects their static line S0000005, or main01 signs in instead. main01's line is
// never reported with main02's tokens, never asked about nor in the way of main02's connect, and is
// reported once, with main01's tokens.
enum class WhoComes { otherMember, owner };
struct StartCase {
    const char* name;
    bool tunnelUp; // main01's tunnel of S0000002 still runs
    WhoComes who;
};

class SignedOutStartTest : public ChangingLineMarkTest, public testing::WithParamInterface<StartCase> {
protected:
    void SetUp() override {
        ChangingLineMarkTest::SetUp();
        auto state = withChangingLine(detailState(), "S0000004", 4);
        auto fixed = state["lines"][0];
        fixed["no"] = 5;
        fixed["subId"] = "S0000005";
        state["lines"].push_back(fixed);
        state["lines"][1]["connectType"] = "connected"; // assigned at main01's cut connect call
        state["members"].push_back({{"id", "main02"},
                                    {"password", "main02-pass"},
                                    {"type", "main"},
                                    {"name", "Lee"},
                                    {"lines", json::array({"S0000004", "S0000005"})}});
        serve(state);

        // The next run: the sign-in screen, main01's ID and row kept, no tokens.
        root.reset();
        keeper.reset();
        app->setRoot(app::RootStatus::Login);
        api.setAccessToken(std::nullopt);
        api.setRefreshToken(std::nullopt);
        store->saveChangingLine("main01", "S0000002");
        api::ServiceModel line;
        line.no = 2;
        line.subID = "S0000002";
        line.serviceType = api::VPNServiceType::dynamicVPN;
        store->saveService(line);
        if (GetParam().tunnelUp) {
            std::lock_guard lock(services->system->mutex);
            services->system->tunnelProfile = "S0000002";
            services->system->tunnelStatus = vpncontrol::VPNStatus::connected;
        }
        useTunnelSide(true);
        keeper = std::make_unique<app::KeptChangingLine>(*vpn, *store);
        kept = keeper.get();
        makeRoot();
        if (GetParam().tunnelUp) {
            ASSERT_EQ(vpn->currentSubID(), "S0000002");
            vpnStatus.report(netext::VPNStatus::connected);
            ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }));
        }
        // The start-up task, as the program runs it on the sign-in screen.
        app::markDynamicLine(*vpn, *store);
        keeper->reportLeftOver(api, {});
    }

    void signInAs(const std::string& member) {
        api.login(member, member + "-pass");
        store->saveUser(member, std::nullopt);
        app->setUsername(QString::fromStdString(member));
        app->setRoot(app::RootStatus::Navigation);
    }
};

TEST_P(SignedOutStartTest, AnotherMembersKeptLineIsTheirsAlone) {
    const auto [name, tunnelUp, who] = GetParam();
    if (who == WhoComes::owner) {
        signInAs("main01");
        if (!tunnelUp) {
            ASSERT_TRUE(waitFor([&] { return !store->changingLine("main01"); }))
                << testing::PrintToString(service->requests());
        } else {
            EXPECT_EQ(reportsOf("S0000002"), 0u) << "still running: its end reports it";
            bool done = false;
            root->disconnectByShortcut([&] { done = true; });
            ASSERT_TRUE(waitFor([&] { return done; }));
        }
        EXPECT_EQ(reportsOf("S0000002"), 1u) << testing::PrintToString(service->requests());
        EXPECT_EQ(connectTypeOf("S0000002"), "disconnected") << "reported with main01's tokens";
        EXPECT_FALSE(store->changingLine("main01"));
        return;
    }

    signInAs("main02");
    auto vm = detail("S0000005");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    const auto from = timeline.size();
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] {
        return (seenSince(from, "Complete_VPN") > 0 || seenSince(from, "popup Duplicate") > 0 ||
                seenSince(from, "popup FailConnect") > 0) &&
               runner->idle();
    })) << testing::PrintToString(timeline);
    vm->connectVPN().wait();
    EXPECT_EQ(seenSince(from, "popup Duplicate"), 0) << "never asked about main01's line";
    EXPECT_EQ(seenSince(from, "popup FailConnect"), 0);
    EXPECT_EQ(seenSince(from, "Complete_VPN true"), 1) << testing::PrintToString(timeline);
    EXPECT_EQ(connectTypeOf("S0000005"), "connected");
    EXPECT_EQ(reportsOf("S0000002"), 0u) << "never with main02's tokens";
    EXPECT_EQ(connectTypeOf("S0000002"), "connected");
    EXPECT_EQ(store->changingLine("main01"), "S0000002");

    bool done = false;
    root->logout(true, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    vpnStatus.report(netext::VPNStatus::disconnected);
    EXPECT_EQ(reportsOf("S0000002"), 0u);
    bool ready = false;
    app->afterSignOut([&] { ready = true; });
    ASSERT_TRUE(waitFor([&] { return ready; }));
    signInAs("main01");
    ASSERT_TRUE(waitFor([&] { return !store->changingLine("main01"); }))
        << testing::PrintToString(service->requests());
    EXPECT_EQ(reportsOf("S0000002"), 1u);
    EXPECT_EQ(connectTypeOf("S0000002"), "disconnected") << "reported with main01's tokens";
}

INSTANTIATE_TEST_SUITE_P(
    OnTheSignInScreen, SignedOutStartTest,
    testing::Values(StartCase{"AnotherConnectsNothingRunning", false, WhoComes::otherMember},
                    StartCase{"AnotherConnectsOverTheTunnel", true, WhoComes::otherMember},
                    StartCase{"TheOwnerSignsIn", false, WhoComes::owner},
                    StartCase{"TheOwnerSignsInAndEndsTheTunnel", true, WhoComes::owner}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The service answers the report of the changing line S0000002's end with 503 for longer than the
// hold. The member's connect of S0000004 waits for it at most the hold on the attempt's clock, its
// popup saying why, and then goes through; S0000002's end goes on being reported in the background,
// each pause longer, until the service takes it, its row kept until then.
TEST_F(ChangingLineMarkTest, AnUnansweredLastEndHoldsAConnectBackOnlySoLong) {
    auto state = withChangingLine(detailState(), "S0000004", 4);
    state["members"][0]["lines"].push_back("S0000004");
    state["lines"][1]["connectType"] = "connected";
    serve(state);
    signIn();
    vpncontrol::ChangingLineMark(*vpn).restore("S0000002"); // an end whose report failed
    ASSERT_EQ(store->changingLine("main01"), "S0000002");
    service->addRule({{"path", kTerminated}, {"times", 1000}, {"status", 503}, {"unserved", true}});

    attemptClock = &clock; // the app's one attempt, and its background reports, on the manual clock
    auto vm = detail("S0000004");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    const auto popupSays = [&](const char* key) {
        if (!app->isRootPopup()) return false;
        const auto messages = app->rootPopup().messages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const app::PopupMessage& m) { return std::string(m.key) == key; });
    };
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return popupSays("Popup_Connect_Last_End_Waits"); }))
        << testing::PrintToString(timeline);
    EXPECT_TRUE(requestsTo(kConnect).empty()) << "held back while the last end waits";

    const auto pressed = clock.now();
    ASSERT_TRUE(runClockUntil([&] { return !requestsTo(kConnect).empty(); }));
    EXPECT_LE(clock.now() - pressed, vpncontrol::ConnectVPN::kLastEndHold) << "within the hold";
    ASSERT_TRUE(runClockUntil([&] { return connectTypeOf("S0000004") == "connected" && runner->idle(); }))
        << testing::PrintToString(timeline);
    EXPECT_EQ(vpn->needTerminatedLine(), "S0000004");
    EXPECT_EQ(store->changingLine("main01"), "S0000002") << "its end still unreported";

    // Reported again and again in the background, each pause on the clock twice the last.
    using vpncontrol::UnreportedEnds;
    std::vector<Clock::TimePoint> seen;
    for (int i = 0; i < 3; ++i) {
        const auto before = reportsOf("S0000002");
        ASSERT_TRUE(runClockUntil([&] { return reportsOf("S0000002") > before; }));
        seen.push_back(clock.now());
    }
    const auto first = seen[1] - seen[0], second = seen[2] - seen[1];
    EXPECT_GE(first, UnreportedEnds::firstPause);
    EXPECT_GE(second, first * 2 - 500ms) << "growing";
    EXPECT_LE(second, first * 2 + 500ms);
    EXPECT_EQ(connectTypeOf("S0000002"), "connected");

    service->clearRules();
    ASSERT_TRUE(runClockUntil([&] { return connectTypeOf("S0000002") == "disconnected"; }));
    ASSERT_TRUE(waitFor([&] { return store->changingLine("main01") == "S0000004"; }))
        << "the row names the line marked now";
    const auto taken = reportsOf("S0000002");
    clock.advance(UnreportedEnds::longestPause * 2);
    EXPECT_EQ(reportsOf("S0000002"), taken) << "reported until taken, then no more";
    vm->connectVPN().wait();
}

// Only the service's own answer that it took the report clears the mark and the row: an empty 200,
// a portal's page or an answer of another shape keeps both, for the line's next end to report again;
// the service's "status": false (it holds no such line for this member) ends them as a taken one
// does. A taken report clears the row of the member the mark was kept for, also once their ID has
// left the store.
TEST_F(ChangingLineMarkTest, OnlyTheServicesOwnAnswerClearsTheRowOfTheMemberItWasKeptFor) {
    vpncontrol::ChangingLineMark mark(*vpn);
    mark.restore("S0000002");
    ASSERT_EQ(store->changingLine("main01"), "S0000002");
    for (const json& answer : {json{{"text", ""}}, json{{"text", "<html><body>Wi-Fi sign-in</body></html>"}},
                               json{{"body", json::object()}}}) {
        SCOPED_TRACE(answer.dump());
        auto rule = answer;
        rule["path"] = kTerminated;
        rule["unserved"] = true;
        service->addRule(rule);
        EXPECT_ANY_THROW(mark.reportEnded(api, "S0000002", {}));
        EXPECT_EQ(vpn->needTerminatedLine(), "S0000002");
        EXPECT_EQ(store->changingLine("main01"), "S0000002");
        service->clearRules();
    }
    service->addRule({{"path", kTerminated}, {"body", {{"status", false}}}, {"unserved", true}});
    EXPECT_NO_THROW(mark.reportEnded(api, "S0000002", {}));
    EXPECT_FALSE(vpn->isNeedTerminated()) << "no such line: nothing left to report";
    EXPECT_FALSE(store->changingLine("main01"));
    service->clearRules();

    mark.restore("S0000002");
    store->deleteAll(app::CoreDataManager::Entity::user); // signed out, the ID not saved
    store->saveChangingLine("main02", "S0000004");
    mark.reportEnded(api, "S0000002", {});
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
    EXPECT_EQ(store->changingLine("main02"), "S0000004");
}

// The answer to the changing line S0000002's connect call decides whether the service gave it: a
// refusal ("status": false, a 4xx) gave nothing, so nothing is kept or reported; a 5xx says nothing of
// whether the line was given, so its end is reported.
struct ConnectAnswer {
    const char* name;
    json rule;
    bool mayBeGiven;
};

class ConnectCallAnswerTest : public ChangingLineMarkTest,
                              public testing::WithParamInterface<ConnectAnswer> {};

TEST_P(ConnectCallAnswerTest, DecidesWhetherTheLineIsReported) {
    auto rule = GetParam().rule;
    rule["path"] = kConnect;
    rule["unserved"] = true;
    service->addRule(rule);
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return !requestsTo(kConnect).empty() && runner->idle(); }));
    vm->connectVPN().wait();
    EXPECT_EQ(reportsOf("S0000002"), GetParam().mayBeGiven ? 1u : 0u) << testing::PrintToString(timeline);
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
}

INSTANTIATE_TEST_SUITE_P(
    OfAChangingLine, ConnectCallAnswerTest,
    testing::Values(
        ConnectAnswer{"StatusFalse",
                      {{"body",
                        {{"status", false},
                         {"data", {{"pip", ""}, {"sip", ""}, {"aid", ""}, {"apw", ""}, {"cert", ""}}}}}},
                      false},
        ConnectAnswer{"Forbidden", {{"status", 403}}, false},
        ConnectAnswer{"ServerError", {{"status", 500}}, true}),
    [](const testing::TestParamInfo<ConnectAnswer>& info) { return std::string(info.param.name); });

// A static line is never reported ended: the service holds it as this device's from its connect call
// until the terminate call with this device's identifier. A connect of the static S0000001 that fails
// after its connect call (the server refuses the sign-in) releases it so, and the next press asks
// nothing about another device: the device was this one.
TEST_F(ChangingLineMarkTest, AStaticLinesOwnFailedConnectLeavesNoOtherDeviceToAskAbout) {
    {
        std::lock_guard lock(services->system->mutex);
        services->system->ikev2StatusAfterStart = vpncontrol::VPNStatus::disconnected;
        services->system->ikev2FailureReason = "the server refused the sign-in";
        services->system->ikev2FailureKind = netext::FailureKind::authenticationRefused;
    }
    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    auto from = timeline.size();
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return seenSince(from, "popup FailConnect") > 0 && runner->idle(); }))
        << testing::PrintToString(timeline);
    vm->connectVPN().wait();
    EXPECT_EQ(reportsOf("S0000001"), 0u) << "a static line has no terminated report";
    const auto terminates = requestsTo("/api/v2/app/terminate");
    ASSERT_FALSE(terminates.empty());
    EXPECT_EQ(terminates.back()["body"].value("deviceId", ""), "02:00:00:00:00:01");
    EXPECT_EQ(connectTypeOf("S0000001"), "disconnected");

    {
        std::lock_guard lock(services->system->mutex);
        services->system->ikev2StatusAfterStart = vpncontrol::VPNStatus::connected;
        services->system->ikev2FailureReason.reset();
    }
    from = timeline.size();
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] {
        return (seenSince(from, "Complete_VPN") > 0 || seenSince(from, "popup DuplicateDevice") > 0) &&
               runner->idle();
    })) << testing::PrintToString(timeline);
    EXPECT_EQ(seenSince(from, "popup DuplicateDevice"), 0) << testing::PrintToString(timeline);
    EXPECT_EQ(seenSince(from, "Complete_VPN true"), 1);
    vm->connectVPN().wait();
}

// A line this run has marked is its own to report: a kept line of another is left for later, and
// this run's line is not reported for it.
TEST_F(ChangingLineMarkTest, AKeptLineWaitsWhileThisRunMarksAnother) {
    keeper.reset();
    vpn->setNeedTerminated(true, "S0000001"); // marked before the member was known
    store->saveChangingLine("main01", "S0000002");
    app::KeptChangingLine next(*vpn, *store);
    EXPECT_FALSE(next.reportLeftOver(api, {}));
    EXPECT_TRUE(requestsTo(kTerminated).empty());
    EXPECT_EQ(vpn->needTerminatedLine(), "S0000001");
    EXPECT_EQ(store->changingLine("main01"), "S0000002");
}

// A quit in a switch's pause away from S0000002 whose report the service holds: the report's deadline
// runs on the flow's clock, and when it passes the report is cancelled and the flow ends, the line
// kept for the next run.
TEST_F(ChangingLineMarkTest, AStoppedFlowsReportEndsAtItsDeadline) {
    auto old = detail("S0000002");
    loaded(*old);
    old->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    old->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return seenSince(0, "Complete_VPN true") == 1 && runner->idle(); }));
    vpnStatus.report(netext::VPNStatus::connected);
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }));

    auto vm = detail("S0000001");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    seenSleeps = clock.sleeps().size();
    vm->toggleConnection();
    ASSERT_TRUE(waitFor([&] { return app->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
    app->rootPopup().buttonStyle().choice(true);
    const auto slept = [&](Clock::Duration d) {
        const auto sleeps = clock.sleeps();
        return std::find(sleeps.begin() + static_cast<std::ptrdiff_t>(seenSleeps), sleeps.end(), d) !=
               sleeps.end();
    };
    ASSERT_TRUE(waitFor([&] {
        return clock.waiting() > 0 && slept(Clock::Duration(app::ConnectionUseCase::terminatedDelay));
    }));
    service->hold(kTerminated);
    // The flows log to the shared logger: its records here, for this test.
    auto records = std::make_shared<log::MemorySink>();
    log::Logger::shared().setSink(records);
    struct Restore {
        ~Restore() { log::Logger::shared().setSink(std::make_shared<log::SystemSink>()); }
    } restore;

    root.reset();
    std::atomic<bool> stopped = false;
    std::thread stopping([&] {
        runner.reset();
        stopped = true;
    });
    // Once the report has come (the pause ended by the stop), each wait the flow's clock has begun
    // passes; the service never answers the report.
    const bool held = waitFor([&] { return service->heldArrivals() == 1 || stopped; });
    const bool ended = waitFor([&] {
        if (clock.waiting() > 0) clock.advance(app::ConnectionUseCase::lastReportDeadline);
        return stopped.load();
    });
    stopping.join();
    service->hold(std::nullopt);
    ASSERT_TRUE(held && ended);
    EXPECT_EQ(service->heldArrivals(), 1) << "reported once";
    const auto lines = records->records();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const log::Record& r) {
        return r.message.find("as the flow stopped failed: TransportError") != std::string::npos &&
               r.message.find(": cancelled") != std::string::npos;
    })) << records->text();
    EXPECT_EQ(vpn->needTerminatedLine(), "S0000002");
    EXPECT_EQ(store->changingLine("main01"), "S0000002") << "kept for the next run";
}

} // namespace
} // namespace vorka::test
