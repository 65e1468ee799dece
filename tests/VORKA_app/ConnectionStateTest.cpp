#include "VORKA/app/ConnectionState.h"
#include "tests/support/CountingExecutor.h"

#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "platform/netext/VpndClient.h"
#include "platform/netext/VpndProtocol.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/QtWait.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/ConnectNotices.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <grp.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vorka::app {
namespace {

using namespace std::chrono_literals;
using netext::VPNStatus;
using test::waitUntil;
using vpncontrol::CurrentVPN;
using vpncontrol::VPNType;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "vorka_app_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// The state over a VPN manager on fake services, its status model fed by hand as vpnd would.
class ConnectionStateTest : public ::testing::Test {
protected:
    ConnectionStateTest() { (void)application(); }

    static std::unique_ptr<vpncontrol::VPNManager>
    makeManager(std::shared_ptr<test::FakeVPNServices> services) {
        vpncontrol::VPNManager::Dependencies d;
        d.services = std::move(services);
        d.keychain =
            std::make_shared<tunnel::KeychainStorage>("/nonexistent", std::nullopt, log::Logger::shared());
        static test::CountingExecutor executor; // outlives every manager of the program
        d.executor = &executor;
        return std::make_unique<vpncontrol::VPNManager>(std::move(d));
    }
    // The manager's line, set on another thread as a flow would, once the state has taken it.
    void setLine(vpncontrol::VPNManager& manager, std::optional<CurrentVPN> current) {
        bool heard = false;
        const auto marker =
            QObject::connect(&state, &ConnectionState::changed, &state, [&] { heard = true; });
        std::thread([&] { manager.setCurrent(current); }).join();
        ASSERT_TRUE(waitUntil([&] { return heard; }));
        QObject::disconnect(marker);
    }
    void complete(bool connected, const std::string& address) {
        bool heard = false;
        const auto marker =
            QObject::connect(&state, &ConnectionState::completed, &state, [&] { heard = true; });
        notices.completeVPN(connected, address);
        ASSERT_TRUE(waitUntil([&] { return heard; }));
        QObject::disconnect(marker);
    }

    std::shared_ptr<test::FakeVPNServices> services = std::make_shared<test::FakeVPNServices>();
    std::unique_ptr<vpncontrol::VPNManager> vpn = makeManager(services);
    VPNStatusModel status{[] { return VPNStatus::invalid; }};
    std::shared_ptr<notify::MainQueue> mainQueue = std::make_shared<QtMainQueue>(&application());
    vpncontrol::ConnectNotices notices{mainQueue};
    NotificationBridge bridge{notices};
    ConnectionState state{status, bridge};
    const bool following = (state.follow(*vpn), true);
};

// A line runs when the manager names it and vpnd says a tunnel is up or on its way; connected
// needs both the line and vpnd's "connected".
TEST_F(ConnectionStateTest, ALineRunsOnlyWithTheManagersLineAndVpndsWord) {
    const struct {
        const char* name;
        std::optional<CurrentVPN> current;
        VPNStatus status;
        bool running;
        std::optional<std::string> line;
        bool connected;
    } cases[] = {
        {"connected, no current VPN", std::nullopt, VPNStatus::connected, false, std::nullopt, false},
        {"connected, its line not known", CurrentVPN{VPNType::ikev2, std::nullopt, {}}, VPNStatus::connected,
         true, std::nullopt, false},
        {"connected", CurrentVPN{VPNType::ikev2, "S0000001", {}}, VPNStatus::connected, true, "S0000001",
         true},
        {"on its way", CurrentVPN{VPNType::openVPN, "S0000001", {}}, VPNStatus::connecting, true, "S0000001",
         false},
        {"reasserting", CurrentVPN{VPNType::openVPN, "S0000001", {}}, VPNStatus::reasserting, true,
         "S0000001", false},
        {"dropped", CurrentVPN{VPNType::openVPN, "S0000001", {}}, VPNStatus::disconnected, false,
         std::nullopt, false},
        {"never reported", CurrentVPN{VPNType::openVPN, "S0000001", {}}, VPNStatus::invalid, false,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLine(*vpn, c.current);
        status.report(c.status);
        EXPECT_EQ(state.isRunning(), c.running);
        EXPECT_EQ(state.lineID(), c.line);
        EXPECT_EQ(state.isConnected(), c.connected);
        EXPECT_EQ(state.isConnected(), c.connected);
    }
}

// The manager's changes reach the state by themselves, in order, from any thread: no screen asks.
TEST_F(ConnectionStateTest, TheManagersLineIsPushedInOrder) {
    status.report(VPNStatus::connected);
    std::vector<QString> seen;
    QObject::connect(&state, &ConnectionState::changed, &state,
                     [&] { seen.push_back(state.property("lineID").toString()); });
    std::thread([&] {
        vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000001", {}});
        vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000002", {}});
        vpn->setCurrent(std::nullopt);
    }).join();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<QString>{"S0000001", "S0000002", ""}));

    // A manager followed before is heard no more.
    auto second = makeManager(services);
    state.follow(*second);
    vpn->setCurrent(CurrentVPN{VPNType::openVPN, "S0000003", {}});
    second->setCurrent(CurrentVPN{VPNType::ikev2, "S0000004", {}});
    ASSERT_TRUE(waitUntil([&] { return state.lineID() == "S0000004"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(state.lineID(), "S0000004");
}

// The reported address lives as long as the line's connection: a failed completion or another
// line takes it away.
TEST_F(ConnectionStateTest, TheReportedAddressBelongsToTheRunningLine) {
    status.report(VPNStatus::connected);
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000001", {}});
    complete(true, "198.51.100.7");
    EXPECT_EQ(state.publicIP(), "198.51.100.7");
    complete(false, "198.51.100.8");
    EXPECT_EQ(state.publicIP(), "") << "a failed attempt has no address";

    complete(true, "198.51.100.7");
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000001", vpncontrol::Date{}}); // the same line
    EXPECT_EQ(state.publicIP(), "198.51.100.7");
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000002", {}});
    EXPECT_EQ(state.publicIP(), "");

    // What a line's screen shows in place of the line's own address: the running line's reported
    // one, and nothing once the line gave it up, until the next completion.
    complete(true, "198.51.100.9");
    EXPECT_EQ(state.addressOf("S0000002"), "198.51.100.9");
    EXPECT_EQ(state.addressOf("S0000001"), std::nullopt);
    state.releaseAddress("S0000002");
    EXPECT_EQ(state.addressOf("S0000002"), "");
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000001", {}});
    EXPECT_EQ(state.addressOf("S0000002"), "") << "given up also when its line no longer runs";
    complete(false, "");
    EXPECT_EQ(state.addressOf("S0000002"), std::nullopt);
}

// The connected time's start: vpnd's, else the one the manager found; none unless connected.
TEST_F(ConnectionStateTest, ConnectedSinceComesFromVpndElseFromTheManager) {
    const auto managers = std::chrono::system_clock::time_point(1000s);
    const auto vpnds = std::chrono::system_clock::time_point(2000s);
    setLine(*vpn, CurrentVPN{VPNType::ikev2, "S0000001", managers});
    status.report(VPNStatus::connecting);
    EXPECT_FALSE(state.connectedSince());
    status.report(VPNStatus::connected);
    EXPECT_EQ(state.connectedSince(), managers);
    status.report(VPNStatus::connected, vpnds);
    EXPECT_EQ(state.connectedSince(), vpnds);
    status.report(VPNStatus::disconnected);
    EXPECT_FALSE(state.connectedSince());
}

// A press's steps that run on a real pool and wait for the test: a check until it is given its
// result, a connect, switch or disconnect until it is ended; a question keeps its answer for the test.
class HeldSteps final : public ConnectionState::Steps {
public:
    explicit HeldSteps(WorkPool& pool) : pool_(pool) {}

    std::shared_ptr<WorkPool::Job> start(std::function<void(std::stop_token)> step) override {
        return pool_.start(std::move(step));
    }
    // Waits for its own result, also once stopped, as a network call may answer after its stop; the
    // stop is recorded as it is asked for.
    Checked check(std::stop_token token) override {
        const std::stop_callback stopped(token, [this] { record("check stopped"); });
        std::unique_lock lock(mutex_);
        const std::size_t mine = checks_++;
        calls_.push_back("check");
        changed_.wait(lock, [&] { return released_ || results_.contains(mine); });
        ++returned_;
        return results_.contains(mine) ? results_[mine] : Checked{};
    }
    void ask(Question question, const std::string& line, std::function<void(bool)> answer) override {
        record((question == Question::switchLine ? "ask switch from " : "ask in use ") + line);
        answers_.push_back(std::move(answer));
    }
    void connect(std::stop_token token) override { held("connect", token); }
    void switchLine(std::stop_token token) override { held("switch", token); }
    void disconnect(std::stop_token token) override { held("disconnect", token); }

    // The result of the check `which` (0: the first of the case), or of the first not given one yet,
    // begun or not.
    void giveCheck(Checked result, std::optional<std::size_t> which = std::nullopt) {
        std::lock_guard lock(mutex_);
        std::size_t next = 0;
        while (results_.contains(next))
            ++next;
        results_[which.value_or(next)] = result;
        changed_.notify_all();
    }
    // Every check, begun or to come, ends with no line.
    void releaseChecks() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::size_t checks() {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    // Checks begun that have not returned.
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return checks_ - returned_;
    }
    // Ends the step of that kind that runs (or the next one, at once).
    void end(const std::string& kind, int count = 1) {
        std::lock_guard lock(mutex_);
        ends_[kind] += count;
        changed_.notify_all();
    }
    // The answer to the question `back` questions ago (0: the last).
    void answer(bool yes, std::size_t back = 0) { answers_.at(answers_.size() - 1 - back)(yes); }
    std::size_t questions() const { return answers_.size(); }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    void held(const std::string& call, std::stop_token token) {
        record(call);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, token, [&] { return ends_[call] > 0; });
        if (ends_[call] > 0) --ends_[call];
    }

    WorkPool& pool_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t checks_ = 0;
    std::size_t returned_ = 0;
    std::map<std::size_t, Checked> results_;
    bool released_ = false;
    std::map<std::string, int> ends_;
    std::vector<std::string> calls_;
    std::vector<std::function<void(bool)>> answers_; // GUI thread only
};

// Presses, their steps' reports, answers, vpnd's word and stops, each followed by the state it must
// lead to, with the steps the presses ran in the end.
TEST_F(ConnectionStateTest, EventsMoveOneStateAsTheMemberSeesIt) {
    using S = ConnectionState::State;
    using Strings = std::vector<std::string>;
    struct Step {
        std::string event;
        S expected;
        // What the line S1's buttons and the pressed line say then: "S1 offers its end", "S1 offers
        // no end", "S1 waits" (the waiting press is the pressed one), "nothing waits".
        std::string also = {};
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        Strings calls;
    } cases[] = {
        {"connect",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"up S1", S::Connected},
          {"ended connect", S::Connected},
          {"down", S::Off}},
         {"check", "connect"}},
        {"a check without a line ends", {{"press S1", S::Checking}, {"checked none", S::Off}}, {"check"}},
        {"in use elsewhere, yes",
         {{"press S1", S::Checking},
          {"checked in use", S::Asking},
          {"yes", S::Connecting},
          {"ended connect", S::Off}},
         {"check", "ask in use S1", "connect"}},
        {"in use elsewhere, no",
         {{"press S1", S::Checking}, {"checked in use", S::Asking}, {"no", S::Off}},
         {"check", "ask in use S1"}},
        {"in use elsewhere, the question replaced by another popup",
         {{"press S1", S::Checking},
          {"checked in use", S::Asking},
          {"replaced", S::Off},
          {"late yes", S::Off}},
         {"check", "ask in use S1"}},
        {"switch",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"yes", S::Checking},
          {"checked", S::Switching},
          {"up S1", S::Connected},
          {"ended switch", S::Connected}},
         {"ask switch from S2", "check", "switch"}},
        {"switch, no",
         {{"up S2", S::Connected}, {"press S1", S::Asking}, {"no", S::Connected}},
         {"ask switch from S2"}},
        {"switch, then in use elsewhere",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"yes", S::Checking},
          {"checked in use", S::Asking},
          {"yes", S::Switching}},
         {"ask switch from S2", "check", "ask in use S1", "switch"}},
        {"disconnect",
         {{"up S1", S::Connected},
          {"press S1", S::Disconnecting},
          {"down", S::Disconnecting},
          {"ended disconnect", S::Off}},
         {"disconnect"}},
        {"a press while checking waits for the check",
         {{"press S1", S::Checking}, {"press S1", S::Checking}, {"checked none", S::Off}},
         {"check"}},
        {"a press during a switch's check waits for the check",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"yes", S::Checking},
          {"press S1", S::Checking},
          {"checked", S::Switching}},
         {"ask switch from S2", "check", "switch"}},
        {"a press while vpnd does not report the connect yet starts nothing",
         {{"press S1", S::Checking}, {"checked", S::Connecting}, {"press S1", S::Connecting}},
         {"check", "connect"}},
        // The check is stopped, not left to hold its thread until the network call gives up.
        {"stop while checking: the check is stopped and its late result starts nothing",
         {{"press S1", S::Checking}, {"check begun", S::Checking}, {"stop", S::Off}, {"checked", S::Off}},
         {"check", "check stopped"}},
        {"a stopped check's late result is not the next press's",
         {{"press S1", S::Checking},
          {"check begun", S::Checking},
          {"stop", S::Off},
          {"press S1", S::Checking},
          {"check begun", S::Checking},
          {"first check's late result", S::Checking},
          {"checked", S::Connecting}},
         {"check", "check stopped", "check", "connect"}},
        {"stop while asking: a late answer starts nothing",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"stop", S::Connected},
          {"late yes", S::Connected}},
         {"ask switch from S2"}},
        {"a stopped question's late answer is not the next press's",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"stop", S::Connected},
          {"press S1", S::Asking},
          {"first question's late yes", S::Asking},
          {"yes", S::Checking}},
         {"ask switch from S2", "ask switch from S2", "check"}},
        {"stop while connecting",
         {{"press S1", S::Checking}, {"checked", S::Connecting}, {"stop", S::Off}, {"ended connect", S::Off}},
         {"check", "connect"}},
        {"stop while switching leaves vpnd's word",
         {{"up S2", S::Connected},
          {"press S1", S::Asking},
          {"yes", S::Checking},
          {"checked", S::Switching},
          {"stop", S::Connected}},
         {"ask switch from S2", "check", "switch"}},
        {"a stop while disconnecting lets the disconnect run on",
         {{"up S1", S::Connected},
          {"press S1", S::Disconnecting},
          {"stop", S::Disconnecting},
          {"down", S::Disconnecting},
          {"ended disconnect", S::Off}},
         {"disconnect"}},
        // The member cancelled the connect: what it left is its own to end, so a press meanwhile
        // waits for that end and then connects, rather than ending the line once more.
        // The waiting press shows as taken: the connect it will be.
        {"a press while a cancelled connect ends waits for that end, then connects",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"coming S1", S::Connecting, "S1 offers its end"},
          {"cancel", S::Disconnecting, "S1 offers no end"},
          {"press S1", S::Connecting, "S1 waits"},
          {"gone", S::Connecting, "S1 waits"},
          {"ended connect", S::Checking, "nothing waits"},
          {"checked", S::Connecting}},
         {"check", "connect", "check", "connect"}},
        // The cancelled connect left its line up (vpnd kept it): the waiting press has what it asked
        // for, and neither starts the line again nor ends it.
        {"a press that waits for a cancelled connect whose line stays up starts nothing",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"up S1", S::Connected},
          {"cancel", S::Disconnecting},
          {"press S1", S::Connecting, "S1 waits"},
          {"ended connect", S::Connected, "nothing waits"}},
         {"check", "connect"}},
        {"a stop drops the press that waits for a cancelled connect",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"cancel", S::Disconnecting},
          {"press S1", S::Connecting, "S1 waits"},
          {"stop", S::Off, "nothing waits"},
          {"ended connect", S::Off}},
         {"check", "connect"}},
        {"a disconnect drops the press that waits for a cancelled connect",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"coming S1", S::Connecting},
          {"cancel", S::Disconnecting},
          {"press S1", S::Connecting, "S1 waits"},
          {"disconnect", S::Disconnecting, "nothing waits"},
          {"down", S::Disconnecting},
          {"ended disconnect", S::Off},
          {"ended connect", S::Off}},
         {"check", "connect", "disconnect"}},
        {"the Cancel of the waiting press's popup drops it",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"coming S1", S::Connecting},
          {"cancel", S::Disconnecting},
          {"press S1", S::Connecting, "S1 waits"},
          {"cancel", S::Disconnecting, "nothing waits"},
          {"gone", S::Disconnecting},
          {"ended connect", S::Off}},
         {"check", "connect"}},
        {"the Cancel of the popup while the check runs ends the press",
         {{"press S1", S::Checking}, {"check begun", S::Checking}, {"cancel", S::Off}, {"checked", S::Off}},
         {"check", "check stopped"}},
        {"a cancel of nothing running changes nothing",
         {{"cancel", S::Off}, {"up S1", S::Connected}, {"cancel", S::Connected}},
         {}},
        {"stop while connected or off changes nothing",
         {{"stop", S::Off}, {"up S1", S::Connected}, {"stop", S::Connected}},
         {}},
        {"a disconnect while the connect finishes",
         {{"press S1", S::Checking},
          {"checked", S::Connecting},
          {"up S1", S::Connected},
          {"press S1", S::Disconnecting},
          {"ended connect", S::Disconnecting}, // the connect's end is not the disconnect's
          {"down", S::Disconnecting},
          {"ended disconnect", S::Off}},
         {"check", "connect", "disconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPool pool(3); // a stopped check may still hold one
        auto steps = std::make_shared<HeldSteps>(pool);
        std::size_t answers = 0;
        std::size_t begun = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.event);
            const auto& e = step.event;
            if (e.rfind("press ", 0) == 0) {
                state.press(e.substr(6), steps);
            } else if (e == "checked") {
                steps->giveCheck({true, false});
            } else if (e == "checked none") {
                steps->giveCheck({false, false});
            } else if (e == "checked in use") {
                steps->giveCheck({true, true});
            } else if (e == "first check's late result") {
                steps->giveCheck({false, false}, 0); // no line: taken, it would end the press
                ASSERT_TRUE(waitUntil([&] { return steps->checks() == 2 && steps->pending() == 1; }));
            } else if (e == "first question's late yes") {
                steps->answer(true, steps->questions() - 1);
            } else if (e == "yes" || e == "no" || e == "replaced") {
                steps->answer(e == "yes");
                ++answers;
            } else if (e == "late yes") {
                steps->answer(true);
            } else if (e.rfind("ended ", 0) == 0) {
                steps->end(e.substr(6));
            } else if (e.rfind("up ", 0) == 0) {
                setLine(*vpn, CurrentVPN{VPNType::openVPN, e.substr(3), {}});
                status.report(VPNStatus::connected);
            } else if (e == "coming S1") {
                setLine(*vpn, CurrentVPN{VPNType::openVPN, "S1", {}});
                status.report(VPNStatus::connecting);
            } else if (e == "gone") {
                setLine(*vpn, std::nullopt);
            } else if (e == "cancel") {
                notices.connectVPNCancel(); // the connect popup's Cancel
            } else if (e == "down") {
                status.report(VPNStatus::disconnected);
            } else if (e == "stop") {
                state.stop();
            } else if (e == "disconnect") {
                state.pressDisconnect(steps);
            } else if (e == "check begun") {
                ++begun;
                ASSERT_TRUE(waitUntil([&] { return steps->checks() >= begun; }));
            }
            // What does not move must stay: a late report or answer has been delivered by then.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(20ms);
            QCoreApplication::processEvents();
            EXPECT_TRUE(waitUntil([&] { return state.state() == step.expected; }))
                << "state " << state.state() << ", expected " << step.expected;
            if (step.also == "S1 offers its end") {
                EXPECT_TRUE(state.runs("S1"));
            } else if (step.also == "S1 offers no end") {
                EXPECT_FALSE(state.runs("S1")) << "what is left of a cancelled connect is its own to end";
            } else if (step.also == "S1 waits") {
                EXPECT_EQ(state.waitingLine(), "S1");
                EXPECT_EQ(state.pressedLine(), "S1");
            } else if (step.also == "nothing waits") {
                EXPECT_EQ(state.waitingLine(), std::nullopt);
            } else {
                ASSERT_TRUE(step.also.empty()) << step.also;
            }
        }
        // A connect or switch the last step started runs on the pool, maybe not yet begun.
        EXPECT_TRUE(waitUntil([&] { return steps->calls().size() >= c.calls.size(); }));
        EXPECT_EQ(steps->calls(), c.calls);
        // Leave the next case a clean start.
        state.stop();
        for (const char* kind : {"connect", "switch", "disconnect"})
            steps->end(kind, 10);
        steps->releaseChecks();
        status.report(VPNStatus::disconnected);
        setLine(*vpn, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return state.state() == ConnectionState::Off; }));
    }
}

// The state is published to QML as one property, moved with one notice.
TEST_F(ConnectionStateTest, TheStateIsOnePropertyWithItsNotice) {
    int notices = 0;
    QObject::connect(&state, &ConnectionState::stateChanged, &state, [&] { ++notices; });
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000001", {}});
    status.report(VPNStatus::connecting);
    EXPECT_EQ(state.property("state").toInt(), ConnectionState::Connecting);
    status.report(VPNStatus::connected);
    status.report(VPNStatus::connected);
    EXPECT_EQ(state.property("state").toInt(), ConnectionState::Connected);
    EXPECT_EQ(notices, 2);
}

// vpnd killed under a connected line: its tunnel went with it (its providers and its network
// settings do), and the app hears that on the connection's close itself. The state leaves
// "connected" with vpnd still gone, so no poll or reconnect brings it, and vpnd's return does not
// bring "connected" back. The app's side is a member's, as in the product. (The bed never starts vpnd
// by itself: until the test does, only the close can move the state.)
TEST_F(ConnectionStateTest, VpndsConnectionClosingEndsTheConnectedStateOnTheClose) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as a member";
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_TRUE(nogroup);
    test::VpndTestBed bed;
    auto client =
        std::make_shared<netext::VpndClient>(bed.socketPath(), test::connectAs(65534, nogroup->gr_gid));
    status.follow(client);
    const auto saved =
        client->request(netext::op::save, {{"profile", test::memberTunnelProfile("S0000001")}});
    const auto id = saved["profile"]["identifier"].get<std::string>();
    client->request(netext::op::start, {{"identifier", id}, {"options", nlohmann::json::object()}});
    auto provider = bed.nextProvider();
    ASSERT_TRUE(provider);
    provider->send({{"reply", provider->expect("start")["id"]}, {"error", nullptr}});
    setLine(*vpn, CurrentVPN{VPNType::openVPN, "S0000001", {}});
    ASSERT_TRUE(waitUntil([&] { return state.state() == ConnectionState::Connected; }));

    ::kill(bed.pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return state.state() != ConnectionState::Connected; }, 30'000));
    EXPECT_EQ(state.state(), ConnectionState::Off);
    EXPECT_EQ(status.status(), VPNStatus::disconnected);
    EXPECT_FALSE(state.connectedSince());

    // Back, vpnd runs nothing, and the client (reconnected by itself) agrees.
    bed.stop();
    bed.start();
    ASSERT_TRUE(waitUntil([&] { return client->status(id).status == VPNStatus::disconnected; }));
    EXPECT_EQ(client->request(netext::op::load, {{"identifier", id}})["profile"]["status"], 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(state.state(), ConnectionState::Off);
    status.follow(nullptr);
}

} // namespace
} // namespace vorka::app
