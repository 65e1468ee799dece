#include "ShareContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

// QtGui keeps the process's share context; Qt WebEngine reads it through the same call.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace Design {

namespace {

QThread* guiThread() {
    return QCoreApplication::instance()->thread();
}

// The thread making the context, while one does. The state is the context's own thread affinity rather than
// a variable here, because the web views' plugin carries its own copy of this file.
QThread* maker(QOpenGLContext* shared) {
    QThread* owner = shared->thread();
    return owner != guiThread() ? owner : nullptr;
}

void describe(QOpenGLContext* shared) {
    // It was named before the application had screens.
    if (!shared->screen()) shared->setScreen(QGuiApplication::primaryScreen());
    shared->setFormat(QSurfaceFormat::defaultFormat());
}

} // namespace

void makeShareContextInBackground(QObject* receiver, std::function<void()> done) {
    QOpenGLContext* shared = qt_gl_global_share_context();
    QThread* thread = shared ? maker(shared) : nullptr;
    if (!thread) {
        if (!shared || shared->isValid()) {
            done();
            return;
        }
        describe(shared);
        QThread* gui = guiThread();
        thread = QThread::create([shared, gui] {
            shared->create();
            shared->moveToThread(gui);
        });
        thread->setObjectName(QStringLiteral("GL share context"));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        shared->moveToThread(thread);
        thread->start();
    }
    QObject::connect(thread, &QThread::finished, receiver, std::move(done), Qt::QueuedConnection);
}

void makeShareContext() {
    QOpenGLContext* shared = qt_gl_global_share_context();
    if (!shared) return;
    // The thread is deleted only on this thread's event loop, so it is still there to wait for.
    if (QThread* thread = maker(shared)) thread->wait();
    if (shared->isValid()) return;
    describe(shared);
    shared->create();
}

void WebViewSetup::prepare() {
    if (ready_ || preparing_) return;
    preparing_ = true;
    makeShareContextInBackground(this, [this] {
        preparing_ = false;
        ready_ = true;
        emit readyChanged();
    });
}

} // namespace Design
