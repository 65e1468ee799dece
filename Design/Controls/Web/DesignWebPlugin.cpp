#include "Design/Controls/ShareContext.h"
#include "WebContent.h"

#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_DesignWeb();
Q_GHS_KEEP_REFERENCE(qml_register_types_DesignWeb)

namespace Design::Web {

// The module's plugin. It is loaded with the first screen that imports DesignWeb, after the application
// is made and before any web view exists, which is when Qt WebEngine still takes new URL schemes.
class DesignWebPlugin : public QQmlEngineExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit DesignWebPlugin(QObject* parent = nullptr) : QQmlEngineExtensionPlugin(parent) {
        volatile auto registration = &qml_register_types_DesignWeb;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine*, const char*) override {
        registerDesignScheme();
        // Qt WebEngine reads it as it starts; a screen that prepared one (WebViewSetup) finds it made.
        Design::makeShareContext();
    }
};

} // namespace Design::Web

#include "DesignWebPlugin.moc"
