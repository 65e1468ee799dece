/*
 * Describes the screen test program as a set of hooks that share one temporary folder and one
 * ScreenBed. The environment has to be set before the bed exists, because the bed's members open
 * the store at its default path and take QCoreApplication::instance().
 */
#include "ScreenBed.h"

#include "VORKA/app/QtMainQueue.h"
#include "platform/notify/MainQueue.h"
#include "tests/support/QuickTestMain.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <memory>

#include "VORKA/qml/ScreenPlugins.h"

vorka::test::QuickTestProgram vorka::test::quickTestProgram() {
    // The store, the autostart entry and the provider's files go to folders of this run.
    auto folder = std::make_shared<TempFolder>();
    // The outer pointer lets three hooks share a slot that stays empty until started fills it;
    // registerTypes reads it, so it needs started to have run.
    auto bed = std::make_shared<std::unique_ptr<ScreenBed>>();
    QuickTestProgram program;
    program.name = "vorka_screens";
    program.sourceDir = QUICK_TEST_SOURCE_DIR;
    program.language = QuickTestProgram::Language::ofTheRun;
    program.webViews = true;
    program.beforeApplication = [folder] {
        const std::string data = (folder->path() / "data").string();
        const std::string config = (folder->path() / "config").string();
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("HOME", folder->path().c_str(), 1);
    };
    program.started = [bed] { *bed = std::make_unique<ScreenBed>(); };
    program.registerTypes = [bed] { qmlRegisterSingletonInstance("ScreenTest", 1, 0, "Bed", bed->get()); };
    program.finished = [bed] { bed->reset(); };
    return program;
}
