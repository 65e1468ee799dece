// vorka-bench-popup-cpu MODE [SECONDS] [SHOT.png]: the CPU time a window costs while the loading
// animation plays, in a window of the app's size drawn as the app draws. MODE:
//   connect    the app's root popup (PopupView) showing the connect popup: the card with the animation
//   disconnect the app's root popup showing the disconnect progress: a plain card with the animation
//   indicator  the app's root popup showing the loading indicator alone
//   minimal    the same GIF in a bare Qt Quick window (an AnimatedImage of the same size)
// After 2 s it counts the process's CPU time (every thread) and the frames swapped over SECONDS (default
// 10) and prints "cpu_ms_per_s=X frames_per_s=Y"; with SHOT.png it saves the window then.
#include "Design/DesignModule.h"
#include "VORKA/app/PopupModel.h"
#include "VORKA/app/PopupType.h"
#include "VORKA/i18n/Translations.h"
#include "VORKA/window/GraphicsChoice.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "VORKA/qml/ScreenPlugins.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char* const kPopupWindow = R"(import QtQuick
import VORKA.Screens
import VORKA.Theme
Window {
    required property var popupModel
    width: 860; height: 612; visible: true; color: Theme.primaryBase
    PopupView { anchors.fill: parent; model: popupModel; isShow: true }
})";

const char* const kMinimalWindow = R"(import QtQuick
Window {
    width: 860; height: 612; visible: true; color: "white"
    AnimatedImage { anchors.centerIn: parent; width: 150; height: 84; source: "qrc:/images/Loading.gif" }
})";

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "connect" && mode != "disconnect" && mode != "indicator" && mode != "minimal") {
        std::fputs("usage: vorka-bench-popup-cpu connect|disconnect|indicator|minimal [SECONDS] [SHOT.png]\n",
                   stderr);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const QString shot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    vorka::app::chooseGraphicsApi();
    QGuiApplication application(argc, argv);
    Vorka::Translations texts;
    texts.install(QStringLiteral("en"));
    QQmlApplicationEngine engine;
    Design::prepareEngine(engine);
    vorka::app::PopupModel popup([] {});
    if (mode == "minimal") {
        engine.loadData(kMinimalWindow);
    } else {
        popup.setPopup(mode == "connect"      ? vorka::app::PopupType::connect([] {})
                       : mode == "disconnect" ? vorka::app::PopupType::disconnect()
                                              : vorka::app::PopupType::indicator());
        engine.setInitialProperties({{QStringLiteral("popupModel"), QVariant::fromValue(&popup)}});
        engine.loadData(kPopupWindow);
    }
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;

    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    double cpu = 0;
    QTimer::singleShot(2000, window, [&] {
        frames = 0;
        cpu = cpuSeconds();
        QTimer::singleShot(seconds * 1000, window, [&] {
            const double used = cpuSeconds() - cpu;
            std::printf("cpu_ms_per_s=%.1f frames_per_s=%.1f\n", used * 1000 / seconds,
                        static_cast<double>(frames) / seconds);
            std::fflush(stdout);
            if (!shot.isEmpty()) window->grabWindow().save(shot);
            QGuiApplication::quit();
        });
    });
    return QGuiApplication::exec();
}
