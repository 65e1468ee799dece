// The detail screen's connect button end to end: VPNDetailViewModel against the local service, a
// vorka-vpnd of its own, the real provider and openvpn in the tunnel bed. A line is connected,
// traffic passes, the screen of a second line switches to it, and its disconnect leaves the
// network as it was.
#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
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
#include "tests/VORKA/FakeKeychainStore.h"
#include "tests/e2e/TunnelBed.h"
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

constexpr const char* kFirst = "S1000001";
constexpr const char* kSecond = "D2000001"; // a dynamic line: its end is reported
constexpr const char* kFirstIP = "203.0.113.77";
constexpr const char* kSecondIP = "203.0.113.88";

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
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

class DetailEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "vorka_e2e_detail_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        if (auto reason = TunnelBed::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
        char pattern[] = "/tmp/vorka-detail-e2e-XXXXXX";
        work_ = ::mkdtemp(pattern);
        test::privateMounts();
        bed_.start();
        bed_.enterClient();
        resolverBefore_ = test::readTextFile(bed_.value("BED_RESOLV_CONF"));
        routesBefore_ = test::routeDestinations();

        auto state = test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE);
        for (auto& line : state["lines"]) {
            line["pubIp"] = line["subId"] == kFirst ? kFirstIP : kSecondIP;
            line["connect"] = {{"sip", bed_.value("BED_SERVER_ADDR")},
                               {"aid", bed_.value("BED_USER")},
                               {"apw", bed_.password()},
                               {"ovpn", bed_.profile()}};
        }
        service_ = std::make_unique<test::LocalService>(state);
        ::setenv("VORKA_CA_FILE", service_->caFile().c_str(), 1); // for the provider
        const std::string refreshToken = service_->issueRefreshToken("main01");

        vpnd_ = std::make_unique<test::VpndTestBed>(
            std::map<std::string, std::string>{{"--provider", PROVIDER_PATH},
                                               {"--settings-record", ""},
                                               {"--resolv-conf", bed_.value("BED_RESOLV_CONF")},
                                               {"--message-timeout-ms", "3000"},
                                               {"--stop-grace-ms", "8000"},
                                               {"--api-base-url", service_->baseURL()}},
            work_ + "/vpnd.log");
        client_ = std::make_shared<netext::VpndClient>(vpnd_->socketPath());
        folder_ = client_->handoffFolder();

        // The app as it is wired: its keyring items (in memory here) with the hand-off folder vpnd
        // made, its state as the API's token storage, the VPN control over vpnd, and the system's
        // status changes reaching the screens as notifications.
        app::KeyChainManager::Dependencies k;
        k.store = &keyring_;
        k.bundleIdentifier = app::AppConstant::bundleIdentifier();
        k.bundleName = app::AppConstant::bundleName();
        k.handoffFolder = [f = folder_] { return std::optional<std::string>(f); };
        keychain_ = std::make_unique<app::KeyChainManager>(std::move(k));
        keychain_->setToken(refreshToken);
        store_ = std::make_unique<app::CoreDataManager>(fs::path(work_) / "UserInfo.sqlite");
        appState_ = std::make_unique<app::AppManager>(
            app::AppManager::Dependencies{keychain_.get(), store_.get(), &api_, &navigation_});
        api_.configure(service_->baseURL(), std::nullopt, refreshToken,
                       std::make_shared<api::CurlSession>(api::CurlSession::Options{service_->caFile()}),
                       api::OSPlatform::macOS, false,
                       std::shared_ptr<api::TokenStorage>(std::shared_ptr<void>(), appState_.get()));

        personal_ = std::make_unique<netext::PersonalVPNManager>(client_, secrets::KeychainStore::shared());
        systemExtensions_ = std::make_shared<netext::SystemExtensionRequests>(
            netext::SystemExtensionRequests::Options{vpnd_->socketPath()}, unit_, log::Logger::shared(),
            Clock::system());
        vpncontrol::VPNManager::Dependencies d;
        d.services = std::make_shared<vpncontrol::SystemVPNServices>(
            client_, *personal_, secrets::KeychainStore::shared(), std::cout, Clock::system());
        d.keychain = std::make_shared<tunnel::KeychainStorage>(folder_);
        d.systemExtensions = systemExtensions_;
        vpn_ = std::make_unique<vpncontrol::VPNManager>(std::move(d));
        tunnel::OpenVPNConfig settings;
        settings.appName = app::AppConstant::bundleName();
        settings.bundleID = app::AppConstant::bundleIdentifier();
        settings.baseURL = service_->baseURL();
        settings.isSystemextension = true;
        settings.isAutoConnect = true;
        settings.secAutoConnect = 10;
        vpn_->configure(false, settings, false);
        vpn_->waitForAdoption();

        client_->setStatusHandler([this](const std::string&, const netext::VpndClient::Status& status) {
            center_.post(app::VPNDetailViewModel::vpnStatusDidChange, status.status);
        });
        for (const char* name : {vpncontrol::notification::completeVPN, vpncontrol::notification::listReset})
            notes_.push_back(center_.addObserver(
                name, [this](const notify::Notification& n) { timeline_.push_back(test::noticeText(n)); }));
        notes_.push_back(
            center_.addObserver(app::NotificationName::pushPopup, [this](const notify::Notification& n) {
                const auto* popup = std::any_cast<app::PopupType>(&n.object);
                timeline_.push_back(popup ? "popup " + std::to_string(popup->kind()) : "popup hidden");
                if (popup) appState_->showPopup(*popup);
            }));
    }

    void TearDown() override {
        if (HasFailure() || std::getenv("VORKA_STACK_LOG"))
            std::cerr << "---- vpnd and provider log ----\n"
                      << test::readTextFile(work_ + "/vpnd.log") << "----\n"
                      << testing::PrintToString(timeline_) << "\n";
        if (!vpnd_) return;
        client_->setStatusHandler({});
        runner_.reset();
        if (vpn_) vpn_->disconnect();
        vpn_.reset();
        systemExtensions_.reset();
        vpnd_.reset();
        service_.reset();
        bed_.stop();
        if (!work_.empty()) fs::remove_all(work_);
    }

    std::unique_ptr<app::VPNDetailViewModel> detail(const std::string& subID) {
        app::ViewModel::Dependencies d;
        d.manager = appState_.get();
        d.navigation = &navigation_;
        d.api = &api_;
        d.store = store_.get();
        d.vpn = vpn_.get();
        d.keychain = keychain_.get();
        d.notifications = &center_;
        d.bridge = &bridge_;
        d.clock = &Clock::system();
        d.opener = [](const QUrl&) { return true; };
        app::VPNDetailViewModel::Options o;
        o.flows = runner_.get();
        auto vm = std::make_unique<app::VPNDetailViewModel>(subID, std::move(d), std::move(o));
        bool done = false;
        vm->onAppear([&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return vm;
    }

    bool connectedOn(app::VPNDetailViewModel& vm, const std::string& publicIP) {
        return spinUntil([&] {
            return vm.isCurrentVPN() && vm.buttonStatus() == app::VPNDetailViewModel::Disconnect &&
                   vm.vpnStatus() == netext::VPNStatus::connected && !vm.connectDate().isEmpty() &&
                   vm.serviceData() && vm.serviceData()->publicIP == publicIP;
        });
    }

    bool pingThroughTunnel() const {
        return TunnelBed::run({"/usr/bin/ping", "-c", "1", "-W", "3", bed_.value("BED_TUNNEL_SERVER")}) == 0;
    }
    std::vector<int> processes(const char* name) const {
        return test::namespaceProcesses(bed_.value("BED_CLIENT_NS"), name);
    }
    bool handOffFileExists() const { return fs::exists(folder_ + "/packet-tunnel.data"); }

    TunnelBed bed_;
    std::string work_;
    std::string resolverBefore_;
    std::vector<std::string> routesBefore_;
    std::unique_ptr<test::LocalService> service_;
    std::unique_ptr<test::VpndTestBed> vpnd_;
    std::shared_ptr<netext::VpndClient> client_;
    std::string folder_;
    FakeKeychainStore keyring_;
    std::unique_ptr<app::KeyChainManager> keychain_;
    std::unique_ptr<app::CoreDataManager> store_;
    api::APIManager api_;
    app::NavigationManager navigation_;
    std::unique_ptr<app::AppManager> appState_;
    std::unique_ptr<netext::PersonalVPNManager> personal_;
    RunningService unit_;
    std::shared_ptr<netext::SystemExtensionRequests> systemExtensions_;
    std::unique_ptr<vpncontrol::VPNManager> vpn_;
    notify::NotificationCenter center_{std::make_shared<app::QtMainQueue>(QCoreApplication::instance())};
    app::NotificationBridge bridge_{center_};
    std::vector<notify::Observation> notes_;
    Strings timeline_;
    std::unique_ptr<app::FlowRunner> runner_ = std::make_unique<app::FlowRunner>();
};

TEST_F(DetailEndToEnd, TheButtonConnectsSwitchesAndDisconnectsARealTunnel) {
    auto first = detail(kFirst);
    ASSERT_EQ(first->buttonStatus(), app::VPNDetailViewModel::Connect);

    // Connect: the screen shows the line connected, with its new address, and the time runs.
    first->toggleConnection();
    ASSERT_TRUE(connectedOn(*first, kFirstIP));
    const QString shown = first->connectDate();
    ASSERT_TRUE(spinUntil([&] { return first->connectDate() != shown; }, 5s)) << "the time runs";
    EXPECT_EQ(first->vpnConnect(), "VPN_Connected");
    EXPECT_EQ(vpn_->currentSubID(), kFirst);
    EXPECT_TRUE(pingThroughTunnel()) << "no answer through the tunnel";
    const auto firstKey = keychain_->readKey();
    ASSERT_TRUE(firstKey);
    EXPECT_TRUE(handOffFileExists());
    first.reset(); // the member goes to the other line's screen; the tunnel stays

    // Switch: the second line's screen asks, the old tunnel goes and the new one comes up.
    auto second = detail(kSecond);
    ASSERT_TRUE(second->isConnectedVPN());
    ASSERT_EQ(second->connectedSubID(), kFirst);
    second->toggleConnection();
    ASSERT_TRUE(spinUntil([&] { return appState_->rootPopup().kind() == app::PopupKind::DuplicateConnect; }));
    appState_->rootPopup().buttonStyle().choice(true);
    ASSERT_TRUE(connectedOn(*second, kSecondIP));
    EXPECT_EQ(vpn_->currentSubID(), kSecond);
    EXPECT_TRUE(vpn_->isNeedTerminated()) << "a dynamic line";
    EXPECT_EQ(processes("openvpn").size(), 1u);
    EXPECT_TRUE(pingThroughTunnel()) << "no answer through the second tunnel";
    EXPECT_NE(keychain_->readKey(), firstKey) << "a new key for the new tunnel";

    // Disconnect: the dynamic line is reported, the network is as before, the files are gone.
    service_->clearRequests();
    second->toggleConnection();
    ASSERT_TRUE(spinUntil([&] { return second->buttonStatus() == app::VPNDetailViewModel::Connect; }));
    runner_->waitIdle();
    EXPECT_FALSE(vpn_->current());
    EXPECT_FALSE(vpn_->isNeedTerminated());
    bool reported = false;
    for (const auto& r : service_->requests())
        if (r["path"] == "/api/v2/app/terminated" && r["body"].dump().find(kSecond) != std::string::npos)
            reported = true;
    EXPECT_TRUE(reported) << "the dynamic line's end reaches the server";
    EXPECT_TRUE(netext::TunnelProviderManager::loadAllFromPreferences(client_).empty());
    EXPECT_TRUE(test::waitFor(
        [&] { return processes("openvpn").empty() && processes("vorka-provider").empty(); }, 10s));
    EXPECT_TRUE(test::waitFor([&] { return test::routeDestinations() == routesBefore_; }, 5s));
    EXPECT_EQ(test::readTextFile(bed_.value("BED_RESOLV_CONF")), resolverBefore_);
    EXPECT_FALSE(test::linkExists("tun0"));
    EXPECT_FALSE(keychain_->readKey());
    EXPECT_FALSE(handOffFileExists());
    EXPECT_TRUE(second->connectDate().isEmpty());
}

} // namespace
