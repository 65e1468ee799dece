/*
 * Describes the "design" QML test program to the shared test main, with its plugin linked in.
 */
#include "tests/support/QuickTestMain.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(DesignPlugin)

vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    QuickTestProgram program;
    program.name = "design";
    program.sourceDir = QUICK_TEST_SOURCE_DIR;
    return program;
}
