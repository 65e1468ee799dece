/*
 * Feeds the tracer from the window's events and the app's state. WindowTrace marks mouse input,
 * gives the tracer a way to ask for a repaint, and reports two points of a frame, its
 * synchronisation and its swap. FinalLookTrace watches the popup and the connection and asks for a
 * frame mark when the connected look begins or ends. With the tracer off, both constructors return
 * before connecting anything.
 */
#include "VORKA/window/WindowTrace.h"

#include "VORKA/app/AppManager.h"
#include "VORKA/app/ConnectionState.h"
#include "VORKA/app/PopupModel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWindow>

#include <string>

namespace vorka::app {

WindowTrace::WindowTrace(QQuickWindow& window, Tracer& tracer)
    : tracer_(tracer), everyFrame_(qEnvironmentVariableIsSet("VORKA_TRACE_FRAMES")) {
    if (!tracer_.enabled()) return;
    window.installEventFilter(this);
    QPointer<QQuickWindow> target(&window);
    // The repaint is queued because update belongs on the window's own thread and the request may
    // come from another. The window can go between the request and the queued call, so the pointer
    // is checked at both points.
    tracer_.setFrameRequest([target] {
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (target) target->update();
            },
            Qt::QueuedConnection);
    });
    // On the render thread: the scene is synchronised while the GUI thread waits, so a mark made
    // before the synchronisation is in that frame.
    connect(
        &window, &QQuickWindow::beforeSynchronizing, this, [this] { tracer_.frameSynchronizing(); },
        Qt::DirectConnection);
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
            tracer_.frameSwapped();
            if (everyFrame_) tracer_.mark("swap");
        },
        Qt::DirectConnection);
}

bool WindowTrace::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Positions are rounded to whole pixels: a press at 12.6, 40.2 is marked "x=13 y=40". The
        // event then goes on to the window, as the base filter does not consume it.
        const QPointF at = mouse->position();
        tracer_.mark(event->type() == QEvent::MouseButtonPress ? "press" : "release",
                     "x=" + std::to_string(qRound(at.x())) + " y=" + std::to_string(qRound(at.y())));
    }
    return QObject::eventFilter(watched, event);
}

FinalLookTrace::FinalLookTrace(AppManager& manager, ConnectionState& connection, Tracer& tracer)
    : manager_(manager), connection_(connection), tracer_(tracer) {
    if (!tracer_.enabled()) return;
    connect(&manager_, &AppManager::isRootPopupChanged, this, &FinalLookTrace::follow);
    connect(manager_.rootPopupModel(), &PopupModel::changed, this, &FinalLookTrace::follow);
    connect(&connection_, &ConnectionState::statusChanged, this, &FinalLookTrace::follow);
    connect(&connection_, &ConnectionState::changed, this, &FinalLookTrace::follow);
}

void FinalLookTrace::follow() {
    const bool covered = manager_.isRootPopup() && manager_.rootPopup().kind() == PopupKind::Connect;
    const bool now = connection_.isConnected() && !covered;
    // The signals can fire several times without changing the result, so only a change is marked.
    // If connected arrives while the connect popup is up, now stays false and nothing is marked;
    // when the popup closes it becomes true and the connected mark follows. As final_ starts
    // false, a start without a connection makes no mark.
    if (now == final_) return;
    final_ = now;
    tracer_.markFrame(now ? "look-final-connected" : "look-final-disconnected");
}

} // namespace vorka::app
