#include "Design/DesignModule.h"
#include "Design/Foundation/FontLoader.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(DesignPlugin)

// The app registers its three SUIT faces before its first screen; the components are tested the same way.
class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        Design::FontLoader::shared().registerFonts(
            {Design::FontType::suitMedium, Design::FontType::suitBold, Design::FontType::suitExtraBold});
    }
    void qmlEngineAvailable(QQmlEngine* engine) { Design::prepareEngine(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(design, Setup)

#include "qml_main.moc"
