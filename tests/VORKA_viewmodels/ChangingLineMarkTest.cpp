#include "RootFixture.h"

#include "VORKA/usecases/ConnectionUseCase.h"
#include "VORKA/usecases/KeptChangingLine.h"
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

// A connect call the service refuses gave no line: nothing is kept or reported.
TEST_F(ChangingLineMarkTest, AConnectCallTheServiceRefusesLeavesNoMark) {
    service->addRule(
        {{"path", kConnect},
         {"body",
          {{"status", false}, {"data", {{"pip", ""}, {"sip", ""}, {"aid", ""}, {"apw", ""}, {"cert", ""}}}}},
         {"unserved", true}});
    auto vm = detail("S0000002");
    loaded(*vm);
    vm->setRadio(app::VPNRadioViewStatus{VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(runClockUntil([&] { return !requestsTo(kConnect).empty() && runner->idle(); }));
    vm->connectVPN().wait();
    EXPECT_EQ(reportsOf("S0000002"), 0u);
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
}

// The end of the changing line S0000002 still waits to be reported (its report failed at the
// detail's disconnect, the mark kept, or at a switch away from it, the mark given up and its row
// kept) when the member connects another changing line, S0000004. The mark and the row name one
// line: S0000002 is reported before S0000004 is asked for, and while the service does not answer
// that report S0000004 is not asked for at all, so S0000002 is never left assigned unreported. An
// answer that turns the report away ("status": false) ends the wait: asking again would not change
// it, and the member is not kept from their other lines; a rate limit (429) is no such answer.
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
        EXPECT_EQ(position(kConnect, "S0000004"), all.size()) << "not taken while the other waits";
        EXPECT_EQ(vpn->needTerminatedLine(), "S0000002");
        EXPECT_EQ(store->changingLine("main01"), "S0000002");
        EXPECT_EQ(connectTypeOf("S0000004"), "disconnected");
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

// A report the service does not take ("status": false) keeps the mark and the row; one it takes
// clears the row of the member the mark was kept for, also once their ID has left the store.
TEST_F(ChangingLineMarkTest, OnlyATakenReportClearsTheRowOfTheMemberItWasKeptFor) {
    vpncontrol::ChangingLineMark mark(*vpn);
    mark.restore("S0000002");
    ASSERT_EQ(store->changingLine("main01"), "S0000002");
    service->addRule({{"path", kTerminated}, {"body", {{"status", false}}}, {"unserved", true}});
    EXPECT_ANY_THROW(mark.reportEnded(api, "S0000002", {}));
    EXPECT_EQ(vpn->needTerminatedLine(), "S0000002");
    EXPECT_EQ(store->changingLine("main01"), "S0000002");
    service->clearRules();

    store->deleteAll(app::CoreDataManager::Entity::user); // signed out, the ID not saved
    store->saveChangingLine("main02", "S0000004");
    mark.reportEnded(api, "S0000002", {});
    EXPECT_FALSE(vpn->isNeedTerminated());
    EXPECT_FALSE(store->changingLine("main01"));
    EXPECT_EQ(store->changingLine("main02"), "S0000004");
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
