// vorka-design-gallery [folder]: renders each page of Gallery.qml to <folder>/<page>.png. Exits non-zero
// when the gallery does not load or QML reports an error, so that a broken component shows.
#include "Design/DesignModule.h"
#include "Design/Foundation/FontLoader.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(DesignPlugin)

int main(int argc, char** argv) {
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
        QCoreApplication::processEvents();
        view.resize(qMax(1, qCeil(root->implicitWidth())), qMax(1, qCeil(root->implicitHeight())));
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(pages[i] + QStringLiteral(".png"));
        if (!view.grabWindow().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return errors == 0 ? 0 : 1;
}
