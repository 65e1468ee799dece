#pragma once

#include "platform/clock/Trace.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickWindow;

namespace vorka::app {

class AppManager;
class ConnectionState;

// Ties a tracer to the window: a mark for each mouse press and release the window receives, and
// the frame marks at the frames that show them. Does nothing when the tracer is off.
class WindowTrace : public QObject {
public:
    // With VORKA_TRACE_FRAMES set as well, a mark "swap" at every frame: the gaps between them are the
    // times the window drew nothing.
    WindowTrace(QQuickWindow& window, Tracer& tracer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tracer& tracer_;
    const bool everyFrame_;
};

// The connect's last frame as the member sees it: "look-final-connected" at the first frame in which
// the state says connected and no connect popup covers the window, whichever of the two came last.
// "look-final-disconnected" when either stops holding, so each connect gets its own mark. Does nothing
// when the tracer is off.
class FinalLookTrace : public QObject {
public:
    FinalLookTrace(AppManager& manager, ConnectionState& connection, Tracer& tracer);

private:
    void follow();

    AppManager& manager_;
    ConnectionState& connection_;
    Tracer& tracer_;
    bool final_ = false;
};

// The benchmarks' frame marks for the screens: Tracing.markFrame("notice-body") is marked at the swap of
// the frame that shows what the screen changed before the call. Does nothing when the tracer is off.
class Tracing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void markFrame(const QString& name) const { trace::markFrame(name.toStdString()); }
};

} // namespace vorka::app
