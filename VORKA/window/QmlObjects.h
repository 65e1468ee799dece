#pragma once

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/QmlInstance.h"
#include "VORKA/window/ScreenModels.h"

namespace vorka::app {

// Points QML's singletons at these objects while it lives (the app manager, navigation, the
// connection and the view-model maker); at none once it has gone.
class QmlObjects {
public:
    QmlObjects(AppManager& manager, NavigationManager& navigation, ConnectionState& connection,
               ScreenModels& screens) {
        QmlInstance<AppManager>::set(&manager);
        QmlInstance<NavigationManager>::set(&navigation);
        QmlInstance<ConnectionState>::set(&connection);
        QmlInstance<ScreenModels>::set(&screens);
    }
    ~QmlObjects() {
        QmlInstance<ScreenModels>::set(nullptr);
        QmlInstance<ConnectionState>::set(nullptr);
        QmlInstance<NavigationManager>::set(nullptr);
        QmlInstance<AppManager>::set(nullptr);
    }
    QmlObjects(const QmlObjects&) = delete;
    QmlObjects& operator=(const QmlObjects&) = delete;
};

} // namespace vorka::app
