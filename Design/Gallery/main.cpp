// vorka-design-gallery [folder]: renders each page of Gallery.qml to <folder>/<page>.png once the window has
// really drawn it. Exits non-zero when the gallery does not load, QML reports an error or a page is not
// drawn at its laid-out size, so that a broken component shows.
#include "Design/DesignModule.h"
#include "Design/Controls/Web/WebContent.h"
#include "Design/Foundation/FontLoader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <QTimer>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(DesignPlugin)
Q_IMPORT_QML_PLUGIN(DesignWebPlugin)

namespace {

// Waits until the window has drawn a frame, then until no new frame follows for a while: layouts, image
// loads and the shadows' own grabs each draw again, and a page is only finished once they are done. An
// animation never rests, so the wait ends after a few seconds whatever happens. Returns whether a frame
// was drawn at all.
bool waitUntilDrawn(QQuickWindow& window) {
    int frames = 0;
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        ++frames;
        quiet.start(150);
    });
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(3000);
    window.requestUpdate();
    window.update();
    loop.exec();
    QObject::disconnect(connection);
    return frames > 0;
}

} // namespace

int main(int argc, char** argv) {
    Design::Web::initialize();
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    Design::FontLoader::shared().registerFonts(
        {Design::FontType::suitMedium, Design::FontType::suitBold, Design::FontType::suitExtraBold});

    QQuickView view;
    Design::prepareEngine(*view.engine());
    int errors = 0;
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&errors](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
        errors += int(warnings.size());
    });
    view.setInitialProperties(
        {{QStringLiteral("checkIcon"), QUrl(QStringLiteral("qrc:/gallery/check.png"))}});
    view.setSource(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    // Shadows of arbitrary shapes are taken from a grab, which needs the window on screen.
    view.show();
    QQuickItem* root = view.rootObject();
    const QStringList pages = root->property("pageNames").toStringList();
    for (int i = 0; i < pages.size(); ++i) {
        root->setProperty("page", i);
        // The page's size is known once it has been laid out, which a drawn frame proves; it may grow
        // again when its images arrive, so the window follows until the size holds.
        QSize size;
        for (int round = 0; round < 5; ++round) {
            if (!waitUntilDrawn(view)) {
                std::fprintf(stderr, "%s: the window draws no frame\n", qPrintable(pages[i]));
                return 1;
            }
            const QSize wanted(qMax(1, qCeil(root->implicitWidth())), qMax(1, qCeil(root->implicitHeight())));
            if (wanted == size && view.size() == size)
                break;
            size = wanted;
            view.resize(size);
        }
        const QImage picture = view.grabWindow();
        if (picture.size() != size * view.devicePixelRatio()) {
            std::fprintf(stderr, "%s: grabbed %dx%d, laid out %dx%d\n", qPrintable(pages[i]), picture.width(),
                         picture.height(), size.width(), size.height());
            return 1;
        }
        const QString file = QDir(folder).filePath(pages[i] + QStringLiteral(".png"));
        if (!picture.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return errors == 0 ? 0 : 1;
}
