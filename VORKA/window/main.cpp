// vorka: the application window and its tray item.
#include "Design/Controls/WindowSizing.h"
#include "Design/DesignModule.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/i18n/Translations.h"
#include "VORKA/utility/AppConstant.h"
#include "VORKA/utility/PrivateFolder.h"
#include "VORKA/window/AppObjects.h"
#include "VORKA/window/AppStartup.h"
#include "VORKA/window/GraphicsChoice.h"
#include "VORKA/window/QuitSignals.h"
#include "VORKA/window/RootController.h"
#include "VORKA/window/SingleInstance.h"
#include "VORKA/window/StatusBarController.h"
#include "VORKA/window/WindowTrace.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "platform/process/ProgramInfo.h"

#include "VORKA/qml/ScreenPlugins.h"

using namespace vorka;

namespace {
const char* const kUsage = "usage: vorka [--help] [--version]\n"
                           "The VORKA desktop client: signs a member in and connects their lines by OpenVPN\n"
                           "or IKEv2. Start it from the desktop's menu or as \"vorka\". Qt's own options\n"
                           "(-platform NAME, -style NAME, -session ID, ...) are passed on to Qt.\n";

// The first argument that is none of Qt's own options (with its value), or null. Qt reads these
// itself and takes "--name" for "-name"; anything else would start the window unread.
const char* unknownOption(int argc, char* argv[]) {
    const auto among = [](std::string_view names, std::string_view name) {
        return !name.empty() && name.find(' ') == std::string_view::npos &&
               names.find(" " + std::string(name) + " ") != std::string_view::npos;
    };
    constexpr std::string_view valued = " platform platformpluginpath platformtheme plugin qwindowgeometry "
                                        "qwindowicon qwindowtitle session display geometry name title visual "
                                        "style stylesheet qmljsdebugger ";
    constexpr std::string_view flags = " reverse nograb dograb sync widgetcount ";
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        if (name.size() < 2 || name[0] != '-') return argv[i];
        name.remove_prefix(name.rfind("--", 0) == 0 ? 2 : 1);
        const auto equals = name.find('=');
        if (equals != std::string_view::npos) {
            if (!among(valued, name.substr(0, equals))) return argv[i];
        } else if (among(valued, name)) {
            if (++i >= argc) return argv[i - 1];
        } else if (!among(flags, name)) {
            return argv[i];
        }
    }
    return nullptr;
}
} // namespace

int main(int argc, char* argv[]) {
    // Answered before anything of the window is made: no display is needed for them.
    if (process::answeredInfo(argc, argv, "vorka", kUsage, VORKA_VERSION)) return 0;
    if (const char* unknown = unknownOption(argc, argv)) {
        std::fprintf(stderr, "vorka: unknown option %s\n%s", unknown, kUsage);
        return 2;
    }
    // The runtime folder is chosen before Qt looks for one: Qt's own, without XDG_RUNTIME_DIR, is
    // /tmp/runtime-<user>, a name any other user can take first.
    const char* xdgRuntime = std::getenv("XDG_RUNTIME_DIR");
    const auto fallback = app::xdgFolder("XDG_CACHE_HOME", ".cache");
    const auto runtime = app::userRuntimeFolder(
        xdgRuntime, "/run/user",
        fallback.empty() ? fallback : fallback / app::AppConstant::bundleIdentifier() / "runtime",
        ::getuid());
    if (runtime.path.empty()) {
        std::fprintf(stderr, "vorka: cannot start: %s\n", runtime.error.c_str());
        log::Logger::shared().write(log::Level::error, "VORKA", "App", "cannot start: " + runtime.error);
        return 1;
    }
    if (!xdgRuntime || *xdgRuntime != '/') ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);

    // All of the app's background work, on threads kept for the program's life. Static, so that it
    // outlives the parts that use it, which go when main returns; its threads end before that, below.
    static app::WorkPool work(app::WorkPool::defaultThreads);
    // Qt's software drawing splits large fills over its global pool, whose threads end after 30 s idle
    // and so were started again by every popup: kept, they are started once.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    app::chooseGraphicsApi(); // the software scene graph unless the user chose one
    // After the scene graph is chosen: the notice and receipt pages bring Qt WebEngine in when first shown.
    Design::prepareWebViews();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(app::AppConstant::bundleName()));
    QApplication::setApplicationVersion(QString::fromStdString(app::AppConstant::shortVersion()));
    QApplication::setDesktopFileName(QString::fromStdString(app::AppConstant::bundleIdentifier()));

    app::SingleInstance instance(QString::fromStdString(app::AppConstant::bundleIdentifier()),
                                 QString::fromStdString(runtime.path));
    if (!instance.claim()) return 0; // the running program raises its window

    app::AppObjects objects(&application, work);
    app::prepareServices(objects.api, objects.keychain);
    Vorka::Translations texts;
    texts.install(Vorka::Translations::languageFor(QLocale().uiLanguages()));

    app::RootController root(objects.root());
    app::RootController::setInstance(&root);

    QQmlApplicationEngine engine;
    Design::prepareEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/VORKA/Screens/MainWindow.qml")));
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 1;
    Design::styleWindowButtons(*window);

    // For the start-up benchmark: report the first frame and leave at once, teardown untimed.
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

    app::WindowTrace windowTrace(*window, Tracer::shared()); // VORKA_TRACE, for the benchmarks
    app::FinalLookTrace finalLook(objects.manager, objects.connection, Tracer::shared());

    app::StatusBarController::Dependencies trayParts;
    trayParts.manager = &objects.manager;
    trayParts.navigation = &objects.navigation;
    trayParts.root = &root;
    trayParts.opener = app::desktopOpener();
    app::StatusBarController tray(window, std::move(trayParts));
    QObject::connect(&instance, &app::SingleInstance::raiseRequested, &tray,
                     &app::StatusBarController::openApp);
    // A session's end, a shutdown or ^C quits as the tray's Quit does. Kept to the end: a second
    // signal during the quit's own stop does not cut it short.
    app::QuitSignals quitSignals([&tray] { tray.terminateApp(); });

    // The start-up task runs once the window is up.
    QTimer::singleShot(0, &application, [&objects] {
        app::runStartupTask(
            objects.vpn, objects.keychain, objects.store, work,
            [&objects](std::stop_token token) { objects.kept.reportLeftOver(objects.api, token); });
    });

    // Qt ends the program with exit(1) from inside the event loop when its X server goes away.
    // exit() would destroy the statics made since the pool (vpnd's client, the keyring, the logger)
    // and then the pool, whose stopped work still runs on them. Registered once they are all made,
    // this runs before any of them goes: the quit as below, and the program ends there.
    static app::RootController* leaving = &root;
    std::atexit([] {
        if (auto* running = std::exchange(leaving, nullptr)) {
            running->quitting();
            work.shutdown();
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    });

    const int status = QApplication::exec();
    leaving = nullptr;
    root.quitting();
    // Work still queued never begins, and what runs is stopped (a vpnd call ends with its token)
    // before the screens and the VPN control go.
    work.shutdown();
    app::RootController::setInstance(nullptr);
    return status;
}
