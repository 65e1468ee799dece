#include "Design/DesignModule.h"
#include "Design/Foundation/FontLoader.h"
#include "VORKA/i18n/Translations.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(DesignPlugin)
Q_IMPORT_QML_PLUGIN(VorkaThemePlugin)

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        texts_.install(QStringLiteral("ko"));
        Design::FontLoader::shared().registerFonts(
            {Design::FontType::suitMedium, Design::FontType::suitBold, Design::FontType::suitExtraBold});
    }
    void qmlEngineAvailable(QQmlEngine* engine) { Design::prepareEngine(*engine); }

private:
    Vorka::Translations texts_;
};

QUICK_TEST_MAIN_WITH_SETUP(vorka_theme_qml, Setup)

#include "qml_main.moc"
