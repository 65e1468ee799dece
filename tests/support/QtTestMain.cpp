// main() of the GoogleTest programs that need a Qt application. The offscreen platform unless told
// otherwise; the app's shared instances read XDG_DATA_HOME and XDG_CONFIG_HOME when first used, so
// both lead to folders of this run, removed at its end.
#include "tests/support/TempFolder.h"

#ifdef VORKA_TEST_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    const vorka::test::TempFolder folder("vorka-qt-test");
    for (const auto& [variable, name] :
         {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
        const auto path = folder / name;
        std::filesystem::create_directory(path);
        ::setenv(variable, path.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef VORKA_TEST_WIDGETS
    QApplication application(argc, argv);
#else
    QGuiApplication application(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
