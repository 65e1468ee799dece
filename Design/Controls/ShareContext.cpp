#include "ShareContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include <memory>
#include <utility>

// QtGui keeps the process's share context; Qt WebEngine reads it through the same call.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace Design {

std::function<void(QThread*)> workerSeen;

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
    if (!thread && (!shared || shared->isValid())) {
        done();
        return;
    }
    if (!thread) {
        describe(shared);
        QThread* gui = guiThread();
        thread = QThread::create([shared, gui] {
            shared->create();
            shared->moveToThread(gui);
        });
        thread->setObjectName(QStringLiteral("GL share context"));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        shared->moveToThread(thread);
        // Listening before the start: a worker that ends before start() returns here is still heard.
        QObject::connect(thread, &QThread::finished, receiver, std::move(done), Qt::QueuedConnection);
        thread->start();
        if (workerSeen) workerSeen(thread);
        return;
    }
    // Joining one being made: it may end between the look-up and the connection.
    if (workerSeen) workerSeen(thread);
    // Past the connection a worker still running emits `finished` to it; one that no longer runs may have
    // emitted it already, so it is also called directly, and whichever call comes second does nothing.
    auto once = [pending = std::make_shared<std::function<void()>>(std::move(done))] {
        if (auto call = std::exchange(*pending, nullptr)) call();
    };
    QObject::connect(thread, &QThread::finished, receiver, once, Qt::QueuedConnection);
    if (workerSeen) workerSeen(thread);
    if (!thread->isRunning()) QMetaObject::invokeMethod(receiver, once, Qt::QueuedConnection);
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
