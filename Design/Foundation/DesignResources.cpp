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

QUrl designResourceUrl(const QString& fileName) {
    QUrl url;
    url.setScheme(QString::fromLatin1(designScheme));
    url.setHost(QString::fromLatin1(designFontHost));
    url.setPath(QLatin1Char('/') + fileName);
    return url;
}

} // namespace Design
