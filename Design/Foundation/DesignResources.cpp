#include "Design/Foundation/DesignResources.h"

#include <QDir>
#include <QtGlobal>

namespace Design {

const QString& designResources() {
    static const QString folder = [] {
        const QString path = QStringLiteral(":/Design/Resources");
        if (!QDir(path).exists()) qFatal("could not find the resource folder %s", qPrintable(path));
        return path;
    }();
    return folder;
}

} // namespace Design
