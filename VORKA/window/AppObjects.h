#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/NotificationBridge.h"
#include "VORKA/app/VPNStatusModel.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "VORKA/usecases/KeptChangingLine.h"
#include "VORKA/viewmodels/FlowRunner.h"
#include "VORKA/window/AppStartup.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/ScreenModels.h"
#include "api/operations/APIManager.h"
#include "platform/log/Log.h"
#include "platform/notify/MainQueue.h"
#include "platform/work/Executor.h"
#include "vpncontrol/ConnectNotices.h"
#include "vpncontrol/VPNManager.h"

#include <QObject>

namespace vorka::app {

// The program's objects, each made once here in the order they need each other and handed down
// from here; QML reaches the app's managers, the connection and the view-model maker through
// QmlObjects. Made on the GUI thread once the application is up; gone in the reverse order, the
// flows that outlive their screens first.
class AppObjects {
public:
    // `executor`: the program's work pool, which outlives these objects.
    AppObjects(QObject* application, work::Executor& executor);
    ~AppObjects();
    AppObjects(const AppObjects&) = delete;
    AppObjects& operator=(const AppObjects&) = delete;

    ViewModel::Dependencies viewModels();
    RootController::Dependencies root();

    work::Executor& executor;
    log::Logger& logger = log::Logger::shared();
    std::shared_ptr<notify::MainQueue> mainQueue; // the GUI thread's event loop
    KeyChainManager keychain{KeyChainManager::forApp()};
    CoreDataManager store{CoreDataManager::defaultPath(), logger};
    api::APIManager api{logger};
    NavigationManager navigation;
    AppManager manager{AppManager::Dependencies{&keychain, &store, &api, &navigation, &executor, &logger}};
    vpncontrol::VPNManager vpn{systemVPNDependencies(executor)};
    // The changing-line mark in the store, for the next run; the sign-in and the start report it.
    KeptChangingLine kept{vpn, store};
    // The system's VPN status, before vpnd's first report the one the VPN control adopted.
    VPNStatusModel vpnStatus{[this] { return vpn.adoptedStatus(); }};
    vpncontrol::ConnectNotices notices{mainQueue};
    NotificationBridge bridge{notices};
    // Before any screen: it hears each notice and status first, so screens read it up to date.
    ConnectionState connection{vpnStatus, bridge};
    FlowRunner flows{executor};
    ScreenModels screens{viewModels()};
    QmlObjects qml{manager, navigation, connection, screens};
};

} // namespace vorka::app
