#include "VORKA/app/ConnectionState.h"
#include "tests/support/CountingExecutor.h"

#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/QtWait.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/ConnectNotices.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

#include <thread>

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
    notify::NotificationCenter center{std::make_shared<QtMainQueue>(&application())};
    vpncontrol::ConnectNotices notices{center.mainQueue()};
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
        EXPECT_EQ(state.property("isConnected").toBool(), c.connected);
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

TEST_F(ConnectionStateTest, AFlowRunsFromItsStartToItsEndPerLine) {
    state.flowStarted("S0000001");
    state.flowStarted("S0000001");
    EXPECT_TRUE(state.isFlowRunning("S0000001"));
    EXPECT_FALSE(state.isFlowRunning("S0000002"));
    state.flowEnded("S0000001");
    EXPECT_TRUE(state.isFlowRunning("S0000001")) << "the second press still runs";
    state.flowEnded("S0000001");
    state.flowEnded("S0000001");
    EXPECT_FALSE(state.isFlowRunning("S0000001"));
}

} // namespace
} // namespace vorka::app
