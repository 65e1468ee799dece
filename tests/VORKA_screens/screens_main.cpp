#include "ScreenBed.h"

#include "Design/DesignModule.h"
#include "Design/Foundation/FontLoader.h"
#include "VORKA/app/QtMainQueue.h"
#include "VORKA/i18n/Translations.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/ScreenTexts.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <cstdlib>
#include <memory>

#include "VORKA/qml/ScreenPlugins.h"

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        vorka::notify::NotificationCenter::shared().setMainQueue(
            std::make_shared<vorka::app::QtMainQueue>(QCoreApplication::instance()));
        texts_.install(vorka::test::ScreenTexts::language());
        Design::FontLoader::shared().registerFonts(
            {Design::FontType::suitMedium, Design::FontType::suitBold, Design::FontType::suitExtraBold});
        bed_ = std::make_unique<vorka::test::ScreenBed>();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        Design::prepareEngine(*engine);
        if (!registered_) {
            qmlRegisterSingletonInstance("ScreenTest", 1, 0, "Bed", bed_.get());
            qmlRegisterSingletonInstance("ScreenTexts", 1, 0, "ScreenTexts", &screenTexts_);
        }
        registered_ = true;
    }
    void cleanupTestCase() { bed_.reset(); }

private:
    Vorka::Translations texts_;
    vorka::test::ScreenTexts screenTexts_;
    std::unique_ptr<vorka::test::ScreenBed> bed_;
    bool registered_ = false;
};

int main(int argc, char** argv) {
    // The store, the autostart entry and the provider's files go to folders of this run.
    vorka::test::TempFolder folder;
    const std::string data = (folder.path() / "data").string();
    const std::string config = (folder.path() / "config").string();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", folder.path().c_str(), 1);
    Design::prepareWebViews();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vorka_screens", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "screens_main.moc"
