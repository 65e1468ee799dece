#pragma once

#include "Design/Foundation/FontType.h"

#include <QList>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace vorka::test {

// What one Qt Quick Test program adds to the main() they all share (QuickTestMain.cpp). The shared
// part makes the application, registers the fonts, installs the language and prepares every QML
// engine as the app does; the hooks hold what the program's own test bed does.
struct QuickTestProgram {
    enum class Language {
        none,
        korean,
        // VORKA_TEST_LANGUAGE, Korean unless set; its checks are the QML singleton "ScreenTexts".
        ofTheRun,
    };

    const char* name = "";
    const char* sourceDir = nullptr;
    // The app registers its three SUIT faces before its first screen.
    QList<Design::FontType> fonts{Design::FontType::suitMedium, Design::FontType::suitBold,
                                  Design::FontType::suitExtraBold};
    Language language = Language::none;
    // Qt WebEngine is prepared before the application is made (after beforeApplication).
    bool webViews = false;
    // Before the application is made: the scene graph, the run's folders.
    std::function<void()> beforeApplication;
    // Once the application is made, after the fonts and the language: the test bed starts.
    std::function<void()> started;
    // Registers the program's QML singletons, once.
    std::function<void()> registerTypes;
    // After the last test case.
    std::function<void()> finished;
};

// Each program defines it; main() asks for it first.
QuickTestProgram quickTestProgram();

// A test bed reachable from QML as the singleton `uri`.TestBed: prepare() once the application is
// made, finish() after the last test case.
template <class Bed> void useTestBed(QuickTestProgram& program, std::shared_ptr<Bed> bed, const char* uri) {
    program.started = [bed] { bed->prepare(); };
    program.registerTypes = [bed, uri] { qmlRegisterSingletonInstance(uri, 1, 0, "TestBed", bed.get()); };
    program.finished = [bed] { bed->finish(); };
}

} // namespace vorka::test
