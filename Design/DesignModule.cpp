#include "Design/DesignModule.h"

#include <QQmlEngine>

namespace Design {

void prepareEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace Design
