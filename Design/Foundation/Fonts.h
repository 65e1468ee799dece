#pragma once

#include "Design/Foundation/FontData.h"

#include <QObject>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The text styles for QML: Fonts.fontData("SUIT-Medium", 14, 22, -0.5).
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE Design::FontData fontData(const QString& fontName, qreal size, qreal lineHeight,
                                          qreal kerning) const;
    // The style a record leaves out.
    Q_INVOKABLE Design::FontData none() const { return {}; }
    // PostScript names in declaration order.
    Q_INVOKABLE QStringList allFontTypes() const;
    Q_INVOKABLE QString familyName(const QString& fontName) const;
    Q_INVOKABLE QString webFontLink(const QString& fontName) const;
};

} // namespace Design
