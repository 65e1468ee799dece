// The start-up baseline: the smallest Qt Quick window, built with the same Qt as the app and drawn
// with the same scene graph, leaving at its first frame the way the app does under
// VORKA_EXIT_AT_FIRST_FRAME.
#include "VORKA/window/GraphicsChoice.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    vorka::app::chooseGraphicsApi();
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
Window { width: 1024; height: 700; visible: true; Rectangle { anchors.fill: parent; color: "white" } })");
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;
    if (qEnvironmentVariableIsSet("VORKA_EXIT_AT_FIRST_FRAME")) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            },
            Qt::DirectConnection);
    }
    return QGuiApplication::exec();
}
