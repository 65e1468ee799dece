#pragma once

class QQmlEngine;

namespace Design {

// Lets an engine find the module compiled into this binary. A program that uses the module links
// vorka_design_plugin and imports it once with Q_IMPORT_QML_PLUGIN(DesignPlugin).
void prepareEngine(QQmlEngine& engine);

} // namespace Design
