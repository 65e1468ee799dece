// main() of the Qt Quick Test programs; each program describes itself in quickTestProgram().
#include "tests/support/QuickTestMain.h"

#include "Design/DesignModule.h"
#include "Design/Foundation/FontLoader.h"
#include "VORKA/i18n/Translations.h"
#include "tests/support/ScreenTexts.h"

#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace {

using vorka::test::QuickTestProgram;

class Setup : public QObject {
    Q_OBJECT

public:
    explicit Setup(const QuickTestProgram& program) : program_(program) {}

public slots:
    void applicationAvailable() {
        if (program_.language == QuickTestProgram::Language::korean) texts_.install(QStringLiteral("ko"));
        if (program_.language == QuickTestProgram::Language::ofTheRun)
            texts_.install(vorka::test::ScreenTexts::language());
        Design::FontLoader::shared().registerFonts(program_.fonts);
        if (program_.started) program_.started();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        Design::prepareEngine(*engine);
        if (registered_) return;
        registered_ = true;
        if (program_.language == QuickTestProgram::Language::ofTheRun)
            qmlRegisterSingletonInstance("ScreenTexts", 1, 0, "ScreenTexts", &screenTexts_);
        if (program_.registerTypes) program_.registerTypes();
    }
    void cleanupTestCase() {
        if (program_.finished) program_.finished();
    }

private:
    const QuickTestProgram& program_;
    Vorka::Translations texts_;
    vorka::test::ScreenTexts screenTexts_;
    bool registered_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const QuickTestProgram program = vorka::test::quickTestProgram();
    if (program.beforeApplication) program.beforeApplication();
    if (program.webViews) Design::prepareWebViews();
    Setup setup(program);
    return quick_test_main_with_setup(argc, argv, program.name, program.sourceDir, &setup);
}

#include "QuickTestMain.moc"
