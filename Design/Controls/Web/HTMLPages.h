#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design::Web {

// The page composers and font addresses for the QML views.
class HTMLPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString contentPage(const QString& htmlStr, const Design::FontData& font, const QColor& color,
                                    qreal marginHorizontal, qreal marginVertical) const;
    // The view's own properties: htmlStr, fontName, textSize, titleText (undefined for none), titleSize, ...
    Q_INVOKABLE QString viewerPage(QObject* view) const;
    Q_INVOKABLE QString webViewerPage(QObject* view) const;
    // The base address of a page in one bundled face: that face's file when it is bundled, else the folder.
    Q_INVOKABLE QUrl fontUrl(const QString& fontName) const;
};

} // namespace Design::Web
