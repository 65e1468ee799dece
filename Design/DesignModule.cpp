#include "Design/DesignModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>

// Qt WebEngine reads and sets the process's global share context through these (QtGui exports them).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace Design {

namespace {

// Whether Qt Quick will draw through its graphics-API scene graph (OpenGL by default) rather than the
// software one: the scene graph the program chose (QQuickWindow::setGraphicsApi(Software) sets it), else
// the one the environment names. QQuickWindow::graphicsApi() says OpenGL in both cases.
bool drawsWithGraphicsApi() {
    QString backend = QQuickWindow::sceneGraphBackend();
    if (backend.isEmpty()) backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (backend.isEmpty()) backend = qEnvironmentVariable("QMLSCENE_DEVICE");
    return backend.isEmpty() || backend == QLatin1String("rhi");
}

} // namespace

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Added last, searched first: a program of the build tree takes the build's modules.
    const QString installed = QLatin1String(VORKA_INSTALL_QMLDIR);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../qml"));
    for (const QString& folder : {installed, beside}) {
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("DesignWeb/qmldir"))))
            engine.addImportPath(QDir::cleanPath(folder));
    }
}

void prepareWebViews() {
    if (drawsWithGraphicsApi()) {
        // The application makes the global share context, and Qt WebEngine's textures are shared with
        // the window's contexts.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    // The software scene graph: Qt WebEngine composites in software, but its library expects a global share
    // context as soon as it is loaded (it warns when there is none, and reads its format later). This one
    // is made only when web content is about to show (ShareContext.h), so that no GL library is loaded
    // before a web page is shown.
    if (qt_gl_global_share_context()) return;
    static QOpenGLContext* shareContext = nullptr;
    shareContext = new QOpenGLContext;
    qt_gl_set_global_share_context(shareContext);
    qAddPostRoutine([] {
        // One still being made on its worker thread is waited for.
        if (QThread* maker = shareContext->thread(); maker != QThread::currentThread()) maker->wait();
        if (qt_gl_global_share_context() == shareContext) qt_gl_set_global_share_context(nullptr);
        delete shareContext;
        shareContext = nullptr;
    });
}

} // namespace Design
