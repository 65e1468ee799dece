#pragma once

#include <QObject>
#include <QSize>
#include <QWindow>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// Gives a window a fixed content size: minimum and maximum are that size, it has no maximise button and
// it leaves and refuses maximised and full-screen states.
void fixWindowSize(QWindow& window, QSize size);

// Close and minimise buttons, no maximise button.
void styleWindowButtons(QWindow& window);

// The same for QML: WindowSizing.fixSize(Window.window, 860, 612).
class WindowSizing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void fixSize(QWindow* window, int width, int height) const;
    // Styles the application's first top-level window, whichever window asks; nothing without one.
    Q_INVOKABLE void styleFirstWindow() const;
};

} // namespace Design
