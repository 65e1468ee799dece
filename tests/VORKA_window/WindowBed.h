/*
 * Builds the window's object graph for a test and hands out references to its parts. The
 * constructor wires it from the bottom up: store and keyring, VPN control, notices with their
 * bridge and the connection state, then the manager and last the root controller, which gets
 * pointers to most of the others. The parts hold raw pointers and references to one another, so
 * both the order of the members and the order in the destructor matter. The references handed out
 * are good for as long as the bed lives.
 */
#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/window/RootController.h"
#include "api/operations/APIManager.h"
#include "platform/handoff/HandoffFolder.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/CountingExecutor.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempFolder.h"
#include "tests/vpncontrol/FakeVPNServices.h"
#include "tunnel/store/KeychainStorage.h"
#include "vpncontrol/VPNManager.h"

#include <QCoreApplication>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace vorka::test {

// The window's parts on real local ones: a store in a folder of its own, a keyring in memory with
// the hand-off folder as vorka-vpnd makes it (root only), a VPN control on fake VPN services, and a
// notification centre delivering on the Qt event loop.
class WindowBed {
public:
    WindowBed() {
        // Without root no folder is made and handoff_ stays empty, which also leaves the keyring's
        // handoffFolder unset below.
        if (::geteuid() == 0)
            handoff_ = handoff::prepareFolder((temp_.path() / "handoff").string(), ::geteuid());
        store_ = std::make_unique<app::CoreDataManager>(temp_.path() / "UserInfo.sqlite", logger_);
        app::KeyChainManager::Dependencies k;
        k.store = &secrets_;
        k.bundleIdentifier = "app.vorka.client";
        k.bundleName = "VORKA";
        // The lambda keeps its own copy of the path and does not depend on this object.
        if (!handoff_.empty())
            k.handoffFolder = [folder = handoff_] { return std::optional<std::string>(folder); };
        k.logger = &logger_;
        keychain_ = std::make_unique<app::KeyChainManager>(std::move(k));

        vpncontrol::VPNManager::Dependencies v;
        // A shared pointer, so a test can steer the same fake through services() while the VPN
        // control uses it.
        v.services = services_;
        v.keychain = std::make_shared<tunnel::KeychainStorage>((temp_.path() / "provider").string(),
                                                               std::nullopt, logger_);
        v.clock = &clock_;
        v.logger = &logger_;
        v.executor = &vpnWork_;
        vpn_ = std::make_unique<vpncontrol::VPNManager>(std::move(v));

        // From here each step needs an earlier one: the notices deliver through the queue, the
        // bridge listens to the notices, and the connection state takes the bridge and then
        // follows the VPN control made above.
        mainQueue_ = std::make_shared<app::QtMainQueue>(&context_);
        notices_ = std::make_unique<vpncontrol::ConnectNotices>(mainQueue_);
        bridge_ = std::make_unique<app::NotificationBridge>(*notices_);
        connection_ = std::make_unique<app::ConnectionState>(status_, *bridge_);
        connection_->follow(*vpn_);
        app::AppManager::Dependencies a{keychain_.get(), store_.get(), &api_, &navigation_, &pool_};
        manager_ = std::make_unique<app::AppManager>(a);

        app::RootController::Dependencies r;
        r.manager = manager_.get();
        r.navigation = &navigation_;
        r.vpn = vpn_.get();
        r.api = &api_;
        r.keychain = keychain_.get();
        r.store = store_.get();
        r.bridge = bridge_.get();
        r.connection = connection_.get();
        r.pool = &pool_;
        // Notes the URL and reports success, so no browser starts. It captures this, so the bed
        // has to stay where it was built.
        r.opener = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        root_ = std::make_unique<app::RootController>(std::move(r));
    }

    // Takes the upper parts down in the reverse of the order they were built, each before what it
    // refers to. The members not named here go afterwards in reverse order of declaration: the VPN
    // control that connection_ followed is still there when connection_ goes, and the pool is the
    // last to go.
    ~WindowBed() {
        root_.reset();
        manager_.reset();
        connection_.reset();
        bridge_.reset();
        notices_.reset();
        mainQueue_.reset();
    }

    app::RootController& root() { return *root_; }
    app::AppManager& manager() { return *manager_; }
    app::NavigationManager& navigation() { return navigation_; }
    vpncontrol::VPNManager& vpn() { return *vpn_; }
    app::KeyChainManager& keychain() { return *keychain_; }
    app::CoreDataManager& store() { return *store_; }
    vpncontrol::ConnectNotices& notices() { return *notices_; }
    app::NotificationBridge& bridge() { return *bridge_; }
    app::VPNStatusModel& status() { return status_; }
    app::ConnectionState& connection() { return *connection_; }
    FakeKeychainStore& secrets() { return secrets_; }
    FakeVPNServices& services() { return *services_; }
    // Empty unless the test runs as root.
    const std::string& handoffFolder() const { return handoff_; }
    const std::filesystem::path& folder() const { return temp_.path(); }

    // Shared by the root controller's opener above and by tests that pass an opener of their own,
    // in the order the URLs came.
    std::vector<std::string> opened;

private:
    app::WorkPool pool_{app::WorkPool::defaultThreads}; // first: outlives all that give it work
    vorka::test::TempFolder temp_;
    std::string handoff_;
    // Declared ahead of the store, the VPN control and api_, which refer to it and so must go
    // first.
    log::Logger logger_{std::make_shared<log::MemorySink>()};
    ManualClock clock_{ManualClock::Mode::automatic};
    // The object behind the main queue; declared before mainQueue_, so it outlives it.
    QObject context_;
    FakeKeychainStore secrets_;
    std::shared_ptr<FakeVPNServices> services_ = std::make_shared<FakeVPNServices>();
    test::CountingExecutor vpnWork_;
    std::unique_ptr<app::CoreDataManager> store_;
    std::unique_ptr<app::KeyChainManager> keychain_;
    std::unique_ptr<vpncontrol::VPNManager> vpn_;
    api::APIManager api_{logger_};
    app::NavigationManager navigation_;
    std::shared_ptr<notify::MainQueue> mainQueue_;
    std::unique_ptr<vpncontrol::ConnectNotices> notices_;
    std::unique_ptr<app::NotificationBridge> bridge_;
    // Answers "invalid" whenever it is asked, so no system VPN has a say in the tests.
    app::VPNStatusModel status_{[] { return netext::VPNStatus::invalid; }};
    std::unique_ptr<app::ConnectionState> connection_;
    std::unique_ptr<app::AppManager> manager_;
    std::unique_ptr<app::RootController> root_;
};

} // namespace vorka::test
