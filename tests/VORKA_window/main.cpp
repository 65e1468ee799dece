#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The tray item and the window need a QApplication; the offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
