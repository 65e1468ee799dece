#pragma once

#include "platform/clock/Trace.h"

#include <QObject>

class QQuickWindow;

namespace vorka::app {

// Ties a tracer to the window: a mark for each mouse press and release the window receives, and
// the frame marks at the frames that show them. Does nothing when the tracer is off.
class WindowTrace : public QObject {
public:
    WindowTrace(QQuickWindow& window, Tracer& tracer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Tracer& tracer_;
};

} // namespace vorka::app
