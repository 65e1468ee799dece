#pragma once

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
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "api/operations/APIManager.h"
#include "api/transport/CurlSession.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/LocalService.h"
#include "tests/support/TempFolder.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tunnel/message/OpenVPNMessage.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorka::test {

using namespace std::chrono_literals;
using nlohmann::json;

// Counts what goes through a session; the requests that never reach a server are seen here.
class CountingSession final : public api::URLSession {
public:
    explicit CountingSession(std::shared_ptr<api::URLSession> inner) : inner_(std::move(inner)) {}
    api::HTTPResponse load(const api::HTTPRequest& request, std::stop_token token) override {
        ++count;
        if (cancelLoads) throw api::TransportError(api::TransportError::Code::cancelled, "cancelled");
        return inner_->load(request, token);
    }
    std::atomic<int> count{0};
    // A failure that is no network failure: the load is cancelled before it reaches the server.
    std::atomic<bool> cancelLoads{false};

private:
    std::shared_ptr<api::URLSession> inner_;
};

// A member "main01" with `lines` lines (every fifth one ended) and `notices` notices.
inline json serviceState(int lines = 3, int notices = 3, const std::string& serverVersion = "1.0.0",
                         const std::string& feed = "") {
    json state{{"accessTokenSeconds", 3600}, {"refreshTokens", json::object()}, {"rules", json::array()}};
    json owned = json::array();
    json rows = json::array();
    for (int i = 1; i <= lines; ++i) {
        char subID[16];
        std::snprintf(subID, sizeof subID, "S%07d", i);
        owned.push_back(subID);
        rows.push_back({{"no", i},
                        {"subId", subID},
                        {"srvType", "static"},
                        {"pubIp", "203.0.113." + std::to_string(i)},
                        {"endDate", "2027-01-01"},
                        {"payType", "normal"},
                        {"connectType", "disconnected"},
                        {"serviceEndedYn", i % 5 == 0 ? "Y" : "N"},
                        {"regDate", "2026-01-01"},
                        {"hasUnpaidOrder", false}});
    }
    state["lines"] = rows;
    state["members"] = json::array({{{"id", "main01"},
                                     {"password", "main01-pass"},
                                     {"type", "main"},
                                     {"name", "Kim"},
                                     {"lines", owned}}});
    json notes = json::array();
    for (int i = 1; i <= notices; ++i) {
        notes.push_back({{"no", i},
                         {"title", "notice " + std::to_string(i)},
                         {"regAdmId", "admin"},
                         {"views", i},
                         {"regDate", "2026-01-01"},
                         {"content", "<p>hello</p>"},
                         {"fileInfos", json::array()}});
    }
    state["notices"] = notes;
    json version{{"version", serverVersion}, {"fileName", "vorka.deb"}};
    if (!feed.empty()) version["filePath"] = feed;
    state["appVersion"] = {{"mac", version}};
    state["appInfo"] = {{"tos", "https://127.0.0.1/tos"}, {"pp", "https://127.0.0.1/pp"}};
    return state;
}

// The app around the screens: a local service, a store and a keyring of their own, the app state,
// a VPN control on fake services, a notification centre on the Qt event loop and a manual clock.
class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "vorka_viewmodels_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override { serve(serviceState()); }
    void TearDown() override {
        connection.stop(); // no step of a press starts once its runner has gone
        runner.reset();    // the flows end before what they use
        stopService();
    }

    // Closes the client's kept connections first, so the server need not wait for them.
    void stopService() {
        api.configure("https://127.0.0.1:1", std::nullopt, std::nullopt, nullptr, api::OSPlatform::macOS,
                      false, nullptr);
        session.reset();
        service.reset();
    }
    // (Re)starts the local service with a state and points the API entry at it.
    void serve(json state) {
        stopService();
        service = std::make_unique<LocalService>(std::move(state));
        configureAPI(service->baseURL());
    }
    void configureAPI(const std::string& baseURL) {
        api::CurlSession::Options options;
        if (service) options.caFile = service->caFile();
        session = std::make_shared<CountingSession>(std::make_shared<api::CurlSession>(options));
        api.configure(baseURL, std::nullopt, std::nullopt, session, api::OSPlatform::macOS, false, tokens);
    }
    // Signs main01 in at the service, as a stored session would be.
    void signIn() { api.login("main01", "main01-pass"); }

    app::ViewModel::Dependencies deps() {
        app::ViewModel::Dependencies d;
        d.manager = app.get();
        d.navigation = &navigation;
        d.api = &api;
        d.store = store.get();
        d.vpn = vpn.get();
        d.keychain = keychain.get();
        d.mainQueue = mainQueue.get();
        d.bridge = &bridge;
        d.vpnStatus = &vpnStatus;
        d.connection = &connection;
        d.clock = &clock;
        d.flows = runner.get();
        d.pool = &pool;
        d.opener = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        return d;
    }

    // Runs the event loop until the condition holds (or 20 s have passed).
    static bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(500);
        }
        QCoreApplication::processEvents();
        return true;
    }
    // Waits until `n` waits of the manual clock are blocked.
    bool sleepers(int n) {
        return waitFor([&] { return clock.waiting() >= n; });
    }

    // The API requests the service saw with this path.
    std::vector<json> requestsTo(const std::string& path) const {
        std::vector<json> out;
        for (auto& r : service->requests())
            if (r["path"] == path) out.push_back(r);
        return out;
    }
    static std::string queryValue(const json& request, const std::string& name) {
        for (const auto& item : request["query"])
            if (item[0] == name) return item[1];
        return "(absent)";
    }

    // An OpenVPN tunnel adopted as the current VPN, whose provider answers `reply` to "status".
    void adoptTunnel(const std::optional<tunnel::OpenVPNMessageResponse>& reply) {
        {
            std::lock_guard lock(services->system->mutex);
            services->system->tunnelProfile = "S0000001";
            services->system->tunnelStatus = vpncontrol::VPNStatus::connected;
            services->system->statusReplies = {reply ? tunnel::encodeResponse(*reply) : std::string()};
        }
        tunnel::OpenVPNConfig config;
        config.appName = "VORKA";
        config.bundleID = "app.vorka.client";
        vpn->configure(false, config, false);
        vpn->waitForAdoption();
        ASSERT_EQ(vpn->currentType(), vpncontrol::VPNType::openVPN);
        services->journal->clear();
    }
    std::vector<std::string> vpnJournal() const { return services->journal->entries(); }

    std::vector<app::PopupKind::Value> popups; // every popup the root shows, in order
    std::vector<std::string> opened;           // addresses handed to the browser

    app::WorkPool pool{app::WorkPool::defaultThreads}; // first: outlives all that give it work
    vorka::test::TempFolder temp;
    std::shared_ptr<log::MemorySink> logLines = std::make_shared<log::MemorySink>();
    log::Logger logger{logLines};
    FakeKeychainStore keyring;
    std::unique_ptr<app::KeyChainManager> keychain = [this] {
        app::KeyChainManager::Dependencies d;
        d.store = &keyring;
        d.bundleIdentifier = "app.vorka.client";
        d.bundleName = "VORKA";
        d.logger = &logger;
        return std::make_unique<app::KeyChainManager>(std::move(d));
    }();
    std::unique_ptr<app::CoreDataManager> store =
        std::make_unique<app::CoreDataManager>(temp.path() / "UserInfo.sqlite", logger);
    vorka::api::APIManager api{logger};
    app::NavigationManager navigation;
    std::shared_ptr<app::AppTokenStorage> tokens = std::make_shared<app::AppTokenStorage>(*keychain);
    std::unique_ptr<app::AppManager> app = std::make_unique<app::AppManager>(
        app::AppManager::Dependencies{keychain.get(), store.get(), &api, &navigation, &pool, &logger});

    std::shared_ptr<FakeVPNServices> services = std::make_shared<FakeVPNServices>();
    ManualClock vpnClock; // automatic: the VPN control's own pauses pass at once
    test::CountingExecutor vpnWork;
    std::unique_ptr<vpncontrol::VPNManager> vpn = [this] {
        vpncontrol::VPNManager::Dependencies d;
        d.services = services;
        d.keychain = std::make_shared<tunnel::KeychainStorage>((temp.path() / "handoff").string(),
                                                               std::nullopt, logger);
        d.clock = &vpnClock;
        d.logger = &logger;
        d.executor = &vpnWork;
        return std::make_unique<vpncontrol::VPNManager>(std::move(d));
    }();

    // The status as vorka-vpnd reports it; the adopted one before the first report.
    app::VPNStatusModel vpnStatus{[this] { return vpn->adoptedStatus(); }};

    std::shared_ptr<notify::MainQueue> mainQueue =
        std::make_shared<app::QtMainQueue>(QCoreApplication::instance());
    vpncontrol::ConnectNotices notices{mainQueue};
    app::NotificationBridge bridge{notices};
    app::ConnectionState connection{vpnStatus, bridge};
    const bool following = (connection.follow(*vpn), true);
    QMetaObject::Connection recordPopups =
        QObject::connect(app->rootPopupModel(), &app::PopupModel::changed, app.get(),
                         [this] { popups.push_back(app->rootPopup().kind()); });

    ManualClock clock{ManualClock::Mode::manual};
    // The flows that outlive a screen: joined at the end of each test.
    std::unique_ptr<app::FlowRunner> runner = std::make_unique<app::FlowRunner>(pool);
    std::unique_ptr<LocalService> service;
    std::shared_ptr<CountingSession> session;
};

} // namespace vorka::test
