#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vorka::app {

// The shared managers reach QML as singletons; QML gets the C++ instance and never owns it.
struct AppManagerSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::AppManager)
    QML_NAMED_ELEMENT(AppManager)
    QML_SINGLETON
public:
    static AppManager* create(QQmlEngine*, QJSEngine*) {
        AppManager* instance = &AppManager::shared();
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct NavigationManagerSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::NavigationManager)
    QML_NAMED_ELEMENT(NavigationManager)
    QML_SINGLETON
public:
    static NavigationManager* create(QQmlEngine*, QJSEngine*) {
        NavigationManager* instance = &NavigationManager::shared();
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

struct ConnectionStateSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::ConnectionState)
    QML_NAMED_ELEMENT(ConnectionState)
    QML_SINGLETON
public:
    static ConnectionState* create(QQmlEngine*, QJSEngine*) {
        ConnectionState* instance = &ConnectionState::shared();
        QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

// The destinations' kinds reach QML as Navigation.Home, Navigation.ServiceDetail, ...
namespace NavigationKinds {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(vorka::app::Navigation)
QML_NAMED_ELEMENT(Navigation)
} // namespace NavigationKinds

} // namespace vorka::app
