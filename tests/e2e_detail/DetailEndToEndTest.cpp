// The detail screen's connect button end to end: VPNDetailViewModel against the local service, a
// vorka-vpnd of its own, the real provider and openvpn in the tunnel bed. A line is connected,
// traffic passes, the screen of a second line switches to it, and its disconnect leaves the
// network as it was.
#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/keychain/AppTokenStorage.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/VPNDetailViewModel.h"
#include "api/transport/CurlSession.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/SystemExtensionRequests.h"
#include "platform/netext/TunnelProviderManager.h"
#include "platform/netext/VpndClient.h"
#include "tests/e2e/StackBed.h"
#include "tests/e2e_ikev2/IKEv2Bed.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/LocalService.h"
#include "tests/vpncontrol/NoticeText.h"
#include "tests/vpnd/VpndTestBed.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/SystemVPNServices.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace std::chrono_literals;
using namespace vorka;
using nlohmann::json;
using test::Strings;
using test::TunnelBed;
namespace fs = std::filesystem;

namespace {

// The first line gets kFirstIP and any other line kSecondIP, so the address on a screen tells
// which line is up.
constexpr const char* kFirst = "S1000001";
constexpr const char* kSecond = "D2000001"; // a dynamic line: its end is reported
constexpr const char* kFirstIP = "203.0.113.77";
constexpr const char* kSecondIP = "203.0.113.88";

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
    // The steady clock keeps the limit right even if the system time is changed during the test.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the time, so one that already holds returns true without
    // running any events.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Results reach the screens through this thread's event loop, so sleeping alone would
        // never make the condition true. Each turn takes up events for up to 20 ms, and the 5 ms
        // pause keeps the loop from using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The tunnel side's unit is vpnd itself, already running: nothing to start or stop.
class RunningService final : public netext::ServiceControl {
public:
    bool startService() override { return false; }
    bool stopService() override { return true; }
    bool restartService() override { return false; }
};

// The app as it is wired, around a vorka-vpnd and the local service: its keyring items (in memory
// here) with the hand-off folder vpnd made, its state as the API's token storage, the VPN control
// over vpnd with the tunnel side's activation, and the system's status changes reaching the
// screens through the status model that follows the client. Popups go to the app state as the root screen
// passes them on.
struct DetailApp {
    // Builds the parts from the bottom up, because most of them keep pointers to earlier ones. The
    // client has to exist before folder, which is asked of it; the declaration order of the two
    // members ensures that.
    DetailApp(const std::string& socketPath, test::LocalService& service, const std::string& refreshToken,
              const fs::path& work)
        : client(std::make_shared<netext::VpndClient>(socketPath)), folder(client->handoffFolder()) {
        app::KeyChainManager::Dependencies k;
        k.store = &keyring;
        k.bundleIdentifier = app::AppConstant::bundleIdentifier();
        k.bundleName = app::AppConstant::bundleName();
        // The lambda holds its own copy of the folder path, so it does not depend on this object.
        k.handoffFolder = [f = folder] { return std::optional<std::string>(f); };
        keychain = std::make_unique<app::KeyChainManager>(std::move(k));
        // The token is in the keychain before the app state and the API's token storage are built
        // over it.
        keychain->setToken(refreshToken);
        store = std::make_unique<app::CoreDataManager>(work / "UserInfo.sqlite");
        appState = std::make_unique<app::AppManager>(
            app::AppManager::Dependencies{keychain.get(), store.get(), &api, &navigation, &pool});
        // The session is given the local service's own CA file, so that certificate checks can
        // succeed against a test server.
        api.configure(service.baseURL(), std::nullopt, refreshToken,
                      std::make_shared<api::CurlSession>(api::CurlSession::Options{service.caFile()}),
                      api::OSPlatform::macOS, false, std::make_shared<app::AppTokenStorage>(*keychain));

        // Must exist before the VPN services below, which are handed a reference to it.
        personal = std::make_unique<netext::PersonalVPNManager>(client, secrets::KeychainStore::shared());
        systemExtensions = std::make_shared<netext::SystemExtensionRequests>(
            netext::SystemExtensionRequests::Options{socketPath, client}, unit, log::Logger::shared(),
            Clock::system(), vpnWork);
        vpncontrol::VPNManager::Dependencies d;
        d.services = std::make_shared<vpncontrol::SystemVPNServices>(
            client, *personal, secrets::KeychainStore::shared(), std::cout, Clock::system(), vpnWork);
        // The same folder the keychain manager was given above, so the app and the VPN control
        // meet in one hand-off place.
        d.keychain = std::make_shared<tunnel::KeychainStorage>(folder);
        d.systemExtensions = systemExtensions;
        // One executor serves the extension requests, the VPN services and the manager.
        d.executor = &vpnWork;
        vpn = std::make_unique<vpncontrol::VPNManager>(std::move(d));
        // Followed before configure, so the connection state is already attached when the manager
        // starts its work.
        connection.follow(*vpn);
        tunnel::OpenVPNConfig settings;
        settings.appName = app::AppConstant::bundleName();
        settings.bundleID = app::AppConstant::bundleIdentifier();
        settings.baseURL = service.baseURL();
        settings.isSystemextension = true;
        settings.isAutoConnect = true;
        settings.secAutoConnect = 10;
        vpn->configure(false, settings, false);
        // Blocks until the manager has settled which tunnel it takes over. The status model
        // followed next reads adoptedStatus() through its lambda and would otherwise see an
        // unsettled answer.
        vpn->waitForAdoption();

        vpnStatus.follow(client);
        // Notices and popup changes go into one timeline in the order they happen. TearDown prints
        // it when a test fails.
        noticeLines = std::make_unique<test::NoticeLines>(
            notices, test::Strings{"Complete_VPN", "List_Reset"},
            [this](std::string line) { timeline.push_back(std::move(line)); });
        // With appState as the context object, Qt drops this connection when appState is
        // destroyed.
        QObject::connect(appState->rootPopupModel(), &app::PopupModel::changed, appState.get(), [this] {
            const auto kind = appState->rootPopup().kind();
            // Popups other than Empty are recorded by number: a kind with the value 4 becomes
            // "popup 4".
            timeline.push_back(kind == app::PopupKind::Empty ? "popup hidden"
                                                             : "popup " + std::to_string(kind));
        });
    }

    ~DetailApp() {
        // Cuts the status model off from the client first, so the disconnect below no longer
        // reaches the screens' model.
        vpnStatus.follow(nullptr);
        connection.stop(); // no step of a press starts once its runner has gone
        runner.reset();
        // Ends a tunnel that a failed test left up. It needs vpnd still running, so the fixtures
        // destroy this object before their vpnd.
        vpn->disconnect();
    }

    // Opens a line's screen and returns once its onAppear work has called back. The view model
    // keeps raw pointers into this object, so it must go first; the tests hold it as a local,
    // which ends before TearDown.
    std::unique_ptr<app::VPNDetailViewModel> detail(const std::string& subID) {
        app::ViewModel::Dependencies d;
        d.manager = appState.get();
        d.navigation = &navigation;
        d.api = &api;
        d.store = store.get();
        d.vpn = vpn.get();
        d.keychain = keychain.get();
        d.mainQueue = mainQueue.get();
        d.bridge = &bridge;
        d.vpnStatus = &vpnStatus;
        d.connection = &connection;
        d.clock = &Clock::system();
        d.flows = runner.get();
        d.pool = &pool;
        d.opener = [](const QUrl&) { return true; };
        app::VPNDetailViewModel::Options o;
        // The same runner as in the dependencies, so that waitIdle() on it covers the presses made
        // on this screen.
        o.flows = runner.get();
        auto vm = std::make_unique<app::VPNDetailViewModel>(subID, std::move(d), std::move(o));
        bool done = false;
        vm->onAppear([&] { done = true; });
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return vm;
    }

    bool handOffFileExists() const { return fs::exists(folder + "/packet-tunnel.data"); }

    app::WorkPool pool{app::WorkPool::defaultThreads}; // first: outlives all that give it work
    std::shared_ptr<netext::VpndClient> client;
    std::string folder;
    // Declared before keychain, which holds its address, and so destroyed after it.
    FakeKeychainStore keyring;
    std::unique_ptr<app::KeyChainManager> keychain;
    std::unique_ptr<app::CoreDataManager> store;
    api::APIManager api;
    app::NavigationManager navigation;
    std::unique_ptr<app::AppManager> appState;
    std::unique_ptr<netext::PersonalVPNManager> personal;
    // The extension requests are handed this by reference, so it is declared ahead of them.
    RunningService unit;
    test::CountingExecutor vpnWork;
    std::shared_ptr<netext::SystemExtensionRequests> systemExtensions;
    std::unique_ptr<vpncontrol::VPNManager> vpn;
    std::shared_ptr<notify::MainQueue> mainQueue =
        std::make_shared<app::QtMainQueue>(QCoreApplication::instance());
    vpncontrol::ConnectNotices notices{mainQueue};
    app::NotificationBridge bridge{notices};
    // vpn is read when the lambda is called, not when it is made: it is still null here and is set
    // in the constructor's body, before the model follows the client.
    app::VPNStatusModel vpnStatus{[this] { return vpn->adoptedStatus(); }};
    app::ConnectionState connection{vpnStatus, bridge};
    std::unique_ptr<test::NoticeLines> noticeLines;
    Strings timeline;
    // Declared last, so it would be the first to go even without the reset in the destructor; its
    // pool is the first member and outlives it.
    std::unique_ptr<app::FlowRunner> runner = std::make_unique<app::FlowRunner>(pool);
};

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static.
        static int argc = 1;
        static char name[] = "vorka_e2e_detail_tests";
        static char* argv[] = {name, nullptr};
        // Both suites in this program run this. The first creates the application and the second
        // finds it; it is kept until the process ends.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // The member's two lines, each served with these connect data and handing out its own address.
    static json serving(const json& connect) {
        auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
        for (auto& line : state["lines"]) {
            line["pubIp"] = line["subId"] == kFirst ? kFirstIP : kSecondIP;
            line["connect"] = connect;
        }
        return state;
    }
    static bool shownConnected(app::VPNDetailViewModel& vm, const std::string& publicIP) {
        // All four must hold in the same turn: the line is the current one, the button offers
        // Disconnect, a time is shown and the address is this line's own. During a switch a single
        // one of them could hold too early.
        return spinUntil([&] {
            return vm.isCurrentVPN() && vm.buttonStatus() == app::VPNDetailViewModel::Disconnect &&
                   !vm.connectDate().isEmpty() && vm.cells().addressText.toStdString() == publicIP;
        });
    }
};

// ---- OpenVPN ----

class DetailEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        if (auto reason = test::StackBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        stack_.emplace();
        // The service needs the bed's connect data, vpnd's options need the service, and the app
        // needs vpnd's socket, which fixes the order of these three.
        service_ = std::make_unique<test::LocalService>(serving(stack_->connectData()));
        vpnd_ = std::make_unique<test::VpndTestBed>(stack_->vpndOptions(*service_), stack_->logPath());
        app_ = std::make_unique<DetailApp>(vpnd_->socketPath(), *service_,
                                           service_->issueRefreshToken("main01"), stack_->folder().string());
    }

    void TearDown() override {
        // The log is also printed after a pass when VORKA_STACK_LOG is set, even to an empty
        // value. app_ is null if SetUp ended early.
        if (stack_ && (HasFailure() || std::getenv("VORKA_STACK_LOG")))
            std::cerr << "---- vpnd and provider log ----\n"
                      << stack_->log() << "----\n"
                      << (app_ ? testing::PrintToString(app_->timeline) : "") << "\n";
        // The app goes first because its destructor still disconnects through vpnd.
        app_.reset();
        vpnd_.reset();
        service_.reset();
        stack_.reset();
    }

    bool pingThroughTunnel() const {
        // One echo with a 3 s wait; ping exits with 0 only if an answer came.
        return TunnelBed::run(
                   {"/usr/bin/ping", "-c", "1", "-W", "3", stack_->bed().value("BED_TUNNEL_SERVER")}) == 0;
    }
    // Looks only inside the client namespace, so an openvpn running elsewhere on the machine is
    // not counted.
    std::vector<int> processes(const char* name) const {
        return test::namespaceProcesses(stack_->bed().value("BED_CLIENT_NS"), name);
    }

    std::optional<test::StackBed> stack_;
    std::unique_ptr<test::LocalService> service_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::unique_ptr<DetailApp> app_;
};

TEST_F(DetailEndToEnd, TheButtonConnectsSwitchesAndDisconnectsARealTunnel) {
    auto first = app_->detail(kFirst);
    ASSERT_EQ(first->buttonStatus(), app::VPNDetailViewModel::Connect);

    // Connect: the screen shows the line connected, with its new address, and the time runs.
    first->toggleConnection();
    ASSERT_TRUE(shownConnected(*first, kFirstIP));
    const QString shown = first->connectDate();
    // Any change of the text will do; 5 s leaves room for several ticks of a clock that shows
    // seconds.
    ASSERT_TRUE(spinUntil([&] { return first->connectDate() != shown; }, 5s)) << "the time runs";
    // The pill is waited for separately, as it is not among the things shownConnected looks at.
    ASSERT_TRUE(spinUntil([&] { return first->cells().pill == netext::VPNStatus::connected; }));
    EXPECT_EQ(first->cells().pillText, "VPN_Connected");
    EXPECT_EQ(app_->vpn->currentSubID(), kFirst);
    EXPECT_TRUE(pingThroughTunnel()) << "no answer through the tunnel";
    // Kept to compare with the key after the switch.
    const auto firstKey = app_->keychain->readKey();
    ASSERT_TRUE(firstKey);
    EXPECT_TRUE(app_->handOffFileExists());
    first.reset(); // the member goes to the other line's screen; the tunnel stays

    // Switch: the second line's screen asks, the old tunnel goes and the new one comes up.
    auto second = app_->detail(kSecond);
    // The new screen finds the first line still running, which is what makes the next press a
    // question rather than a plain connect.
    ASSERT_TRUE(app_->connection.isRunning());
    ASSERT_EQ(app_->connection.lineID(), kFirst);
    second->toggleConnection();
    ASSERT_TRUE(
        spinUntil([&] { return app_->appState->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
    // Answers yes, as the member would; only then may the old tunnel be ended.
    app_->appState->rootPopup().buttonStyle().choice(true);
    ASSERT_TRUE(shownConnected(*second, kSecondIP));
    EXPECT_EQ(app_->vpn->currentSubID(), kSecond);
    EXPECT_TRUE(app_->vpn->isNeedTerminated()) << "a dynamic line";
    // Exactly one: the first line's openvpn has ended and was not left beside the new one.
    EXPECT_EQ(processes("openvpn").size(), 1u);
    EXPECT_TRUE(pingThroughTunnel()) << "no answer through the second tunnel";
    EXPECT_NE(app_->keychain->readKey(), firstKey) << "a new key for the new tunnel";

    // Disconnect: the dynamic line is reported, the network is as before, the files are gone.
    service_->clearRequests();
    second->toggleConnection();
    ASSERT_TRUE(spinUntil([&] { return second->buttonStatus() == app::VPNDetailViewModel::Connect; }));
    // The button can change before the flow's last steps are through. Waiting for the runner lets
    // the report and the clean-up finish before they are checked.
    app_->runner->waitIdle();
    EXPECT_FALSE(app_->vpn->current());
    EXPECT_FALSE(app_->vpn->isNeedTerminated());
    bool reported = false;
    // The line's id is looked for anywhere in the body's text, so the check does not depend on the
    // body's layout.
    for (const auto& r : service_->requests())
        if (r["path"] == "/api/v2/app/terminated" && r["body"].dump().find(kSecond) != std::string::npos)
            reported = true;
    EXPECT_TRUE(reported) << "the dynamic line's end reaches the server";
    // The saved profile has to go too, not just the running tunnel.
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(app_->client).empty());
    // Processes may take a moment to exit after the state has changed, so they are polled for up
    // to 10 s. The network checks follow once both are gone.
    EXPECT_TRUE(test::waitFor(
        [&] { return processes("openvpn").empty() && processes("vorka-provider").empty(); }, 10s));
    EXPECT_TRUE(stack_->routesRestored());
    EXPECT_TRUE(stack_->resolverRestored());
    EXPECT_FALSE(test::linkExists("tun0"));
    // Key and hand-off file were both present while connected, so their absence shows that the
    // disconnect removed them.
    EXPECT_FALSE(app_->keychain->readKey());
    EXPECT_FALSE(app_->handOffFileExists());
    EXPECT_TRUE(second->connectDate().isEmpty());
}

// ---- IKEv2 ----

class DetailIKEv2EndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        if (auto reason = test::IKEv2Bed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_NO_THROW(bed_.up());
        // Made before the service here, since this bed's options do not need it.
        vpnd_ = std::make_unique<test::VpndTestBed>(bed_.vpndOptions());
        // An IKEv2 line is served with the bed's address, user, password and certificate in place
        // of the tunnel bed's connect data.
        service_ = std::make_unique<test::LocalService>(serving({{"sip", test::IKEv2Bed::kServerIP},
                                                                 {"aid", test::IKEv2Bed::kUser},
                                                                 {"apw", test::IKEv2Bed::kPassword},
                                                                 {"ikev2", bed_.serverCertificate()}}));
        app_ = std::make_unique<DetailApp>(vpnd_->socketPath(), *service_,
                                           service_->issueRefreshToken("main01"), work_.string());
    }

    void TearDown() override {
        // The log is read only if the bed has a folder, which it may lack when SetUp failed early.
        if (HasFailure() && !bed_.dir().empty())
            std::cerr << "client charon log:\n"
                      << bed_.logTail("client") << "\n"
                      << (app_ ? testing::PrintToString(app_->timeline) : "") << "\n";
        app_.reset();
        vpnd_.reset();
        service_.reset();
        // The bed goes down after vpnd, which works with its client charon.
        bed_.down();
    }

    // Holds the app's database file; the OpenVPN suite uses the tunnel bed's folder for that.
    test::TempFolder work_{"vorka-detail-ikev2"};
    test::IKEv2Bed bed_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::unique_ptr<test::LocalService> service_;
    std::unique_ptr<DetailApp> app_;
};

TEST_F(DetailIKEv2EndToEnd, TheButtonConnectsAnIKEv2LineAndDisconnectsIt) {
    // Without this check, the ping that succeeds later would not prove that traffic takes the
    // tunnel.
    ASSERT_FALSE(bed_.pingThroughTheTunnel()) << "the inner host is reachable only through the tunnel";
    auto vm = app_->detail(kFirst);
    // The protocol has to be chosen before the press, because the choice is locked while
    // connected.
    vm->setRadio(app::VPNRadioViewStatus{vpncontrol::VPNType::ikev2});
    vm->toggleConnection();
    ASSERT_TRUE(shownConnected(*vm, kFirstIP));
    EXPECT_EQ(app_->vpn->currentType(), vpncontrol::VPNType::ikev2);
    EXPECT_FALSE(vm->radio().isEnable) << "the protocol is fixed while connected";
    EXPECT_TRUE(bed_.pingThroughTheTunnel());
    // The key and the file belong to the OpenVPN hand-off, so an IKEv2 connect must create
    // neither.
    EXPECT_FALSE(app_->keychain->readKey()) << "no hand-off for IKEv2";
    EXPECT_FALSE(app_->handOffFileExists());

    vm->toggleConnection();
    ASSERT_TRUE(spinUntil([&] { return vm->buttonStatus() == app::VPNDetailViewModel::Connect; }));
    // As with OpenVPN, the flow may still be at work when the button changes, so the state is read
    // only once the runner is idle.
    app_->runner->waitIdle();
    EXPECT_FALSE(app_->vpn->current());
    // The inner host is out of reach again, as it was before the connect, so the tunnel itself has
    // gone and not just its display.
    EXPECT_FALSE(bed_.pingThroughTheTunnel());
}

} // namespace
