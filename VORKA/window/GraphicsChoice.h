#pragma once

#include <QSGRendererInterface>

#include <functional>
#include <optional>

namespace vorka::app {

// Reads one environment variable: empty when it is not set.
using EnvironmentReader = std::function<QString(const char* name)>;

// The scene graph the window draws with, or nothing when the user chose one through Qt's own
// variables (QT_QUICK_BACKEND, QSG_RHI_BACKEND), which then stands.
std::optional<QSGRendererInterface::GraphicsApi> defaultGraphicsApi(const EnvironmentReader& environment);

// Applies the default to the process's windows; before the application object is made.
void chooseGraphicsApi();

} // namespace vorka::app
