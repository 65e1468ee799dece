/*
 * Names this QML test program, sets its language to Korean, and imports the two QML plugins it
 * needs.
 */
#include "tests/support/QuickTestMain.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(DesignPlugin)
Q_IMPORT_QML_PLUGIN(VorkaThemePlugin)

vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    QuickTestProgram program;
    program.name = "vorka_theme_qml";
    program.language = QuickTestProgram::Language::korean;
    return program;
}
