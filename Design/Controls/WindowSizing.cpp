/*
 * Locks a window to one size and leaves it only minimise and close buttons. fixWindowSize applies
 * the flags, limits, state and size, and connects a handler that undoes later maximising. A
 * dynamic property on the window remembers that the handler is there, so a repeated call changes
 * the size without adding a second one.
 */
#include "Design/Controls/WindowSizing.h"

#include <QGuiApplication>
#include <QWindow>

namespace Design {

namespace {

const char* const fixedSizeProperty = "_vorka_fixedSize";

} // namespace

void styleWindowButtons(QWindow& window) {
    Qt::WindowFlags flags = window.flags();
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    flags |= Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    window.setFlags(flags);
}

void fixWindowSize(QWindow& window, QSize size) {
    styleWindowButtons(window);
    window.setMinimumSize(size);
    window.setMaximumSize(size);
    // Only the minimised bit survives, so a window that is both minimised and maximised stays
    // minimised.
    if (window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        window.setWindowStates(window.windowStates() & Qt::WindowMinimized);
    window.resize(size);
    // A window manager may still maximise or full-screen it (a key binding); put it back each time.
    if (!window.property(fixedSizeProperty).isValid()) {
        QObject::connect(&window, &QWindow::windowStateChanged, &window, [&window](Qt::WindowState state) {
            if (state == Qt::WindowMaximized || state == Qt::WindowFullScreen) window.showNormal();
        });
    }
    // Only the presence of this value is tested above; the stored size is not read back here.
    window.setProperty(fixedSizeProperty, size);
}

void WindowSizing::fixSize(QWindow* window, int width, int height) const {
    if (window) fixWindowSize(*window, QSize(width, height));
}

void WindowSizing::styleFirstWindow() const {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) styleWindowButtons(*windows.first());
}

} // namespace Design
