/*
 * Carries the settings of an icon-and-text label as bindable QML properties, with no drawing of
 * its own. QML writes go through the generated property setters, which store the value and emit
 * one shared signal when it differs from the old one.
 */
#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A one-colour icon beside, above or below a text.
class IconLabelData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(Design::IconLabelAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QString text;
    QColor textColor = Qt::black;
    QColor iconColor = Qt::black;
    FontData font;
    QUrl icon;
    IconLabelAlignmentValues::Value iconAlignment = IconLabelAlignmentValues::Left;
    qreal size = 0;
    qreal spacing = 0;

signals:
    // Assigning a field directly from C++ does not emit this; such code must emit it itself for
    // bindings to catch up.
    void changed();
};

} // namespace Design
