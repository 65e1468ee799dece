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
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/viewmodels/ViewModel.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/ScreenModels.h"
#include "api/operations/APIManager.h"
#include "platform/clock/Clock.h"
#include "platform/notify/MainQueue.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNManager.h"

#include <QObject>

#include <memory>

namespace vorka::test {

// The app's objects as a QML test program's bed makes them for itself, in the order they need each
// other (the program's own are in window/AppObjects): the keyring item and the store are the app's
// own, in the run's throwaway session and data folder. The bed makes the VPN manager (`takeVPN`)
// before anything reads it.
struct AppParts {
    explicit AppParts(QObject* owner) : mainQueue(std::make_shared<app::QtMainQueue>(owner)) {}

    void takeVPN(std::unique_ptr<vpncontrol::VPNManager> made) {
        vpn = std::move(made);
        connection.follow(*vpn);
    }

    app::RootController::Dependencies root(app::URLOpener opener) {
        app::RootController::Dependencies r;
        r.manager = &manager;
        r.navigation = &navigation;
        r.vpn = vpn.get();
        r.api = &api;
        r.keychain = &keychain;
        r.store = &store;
        r.bridge = &bridge;
        r.connection = &connection;
        r.pool = &pool;
        r.opener = std::move(opener);
        return r;
    }

    app::ViewModel::Dependencies viewModels(Clock& clock, app::URLOpener opener) {
        app::ViewModel::Dependencies d;
        d.manager = &manager;
        d.navigation = &navigation;
        d.api = &api;
        d.store = &store;
        d.vpn = vpn.get();
        d.keychain = &keychain;
        d.mainQueue = mainQueue.get();
        d.bridge = &bridge;
        d.vpnStatus = &vpnStatus;
        d.connection = &connection;
        d.clock = &clock;
        d.flows = &flows;
        d.pool = &pool;
        d.opener = std::move(opener);
        return d;
    }

    app::WorkPool pool{app::WorkPool::defaultThreads}; // first: outlives all that give it work
    std::unique_ptr<vpncontrol::VPNManager> vpn;
    app::VPNStatusModel vpnStatus{[this] { return vpn->adoptedStatus(); }};
    std::shared_ptr<notify::MainQueue> mainQueue;
    vpncontrol::ConnectNotices notices{mainQueue};
    app::NotificationBridge bridge{notices};
    // After the VPN manager and the status model it reads.
    app::ConnectionState connection{vpnStatus, bridge};
    app::KeyChainManager keychain{app::KeyChainManager::forApp()};
    app::CoreDataManager store{app::CoreDataManager::defaultPath()};
    api::APIManager api;
    app::NavigationManager navigation;
    app::AppManager manager{app::AppManager::Dependencies{&keychain, &store, &api, &navigation, &pool}};
    app::FlowRunner flows{pool};
    app::ScreenModels screens{app::ViewModel::Dependencies{}};
    // QML's managers and connection are the ones the screens' view models read.
    app::QmlObjects qml{manager, navigation, connection, screens};
};

} // namespace vorka::test
