#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/QmlInstance.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vorka::app {

// The app's managers reach QML as singletons: the instances the program set in QmlInstance, never
// owned by QML.
struct AppManagerSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::AppManager)
    QML_NAMED_ELEMENT(AppManager)
    QML_SINGLETON
public:
    static AppManager* create(QQmlEngine* engine, QJSEngine* js) {
        return QmlInstance<AppManager>::create(engine, js);
    }
};

struct NavigationManagerSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::NavigationManager)
    QML_NAMED_ELEMENT(NavigationManager)
    QML_SINGLETON
public:
    static NavigationManager* create(QQmlEngine* engine, QJSEngine* js) {
        return QmlInstance<NavigationManager>::create(engine, js);
    }
};

struct ConnectionStateSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::ConnectionState)
    QML_NAMED_ELEMENT(ConnectionState)
    QML_SINGLETON
public:
    static ConnectionState* create(QQmlEngine* engine, QJSEngine* js) {
        return QmlInstance<ConnectionState>::create(engine, js);
    }
};

// The destinations' kinds reach QML as Navigation.Home, Navigation.ServiceDetail, ...
namespace NavigationKinds {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(vorka::app::Navigation)
QML_NAMED_ELEMENT(Navigation)
} // namespace NavigationKinds

} // namespace vorka::app
