#include "VORKA/window/GraphicsChoice.h"

#include <QQuickWindow>

namespace vorka::app {

// The window is a fixed size of cards, text and images, which Qt Quick's software renderer draws at
// a fraction of the OpenGL path's memory where the only OpenGL is Mesa's software rasterizer (virtual
// machines, remote sessions): no libLLVM, shader cache or GL contexts in the app.
std::optional<QSGRendererInterface::GraphicsApi> defaultGraphicsApi(const EnvironmentReader& environment) {
    for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"})
        if (!environment(chosen).isEmpty()) return std::nullopt;
    return QSGRendererInterface::Software;
}

void chooseGraphicsApi() {
    const auto api = defaultGraphicsApi([](const char* name) { return qEnvironmentVariable(name); });
    if (api) QQuickWindow::setGraphicsApi(*api);
}

} // namespace vorka::app
