/*
 * Gathers the settings that popup cards have in common into one base record, which QML can name as
 * a type but not create. Property writes share one change signal.
 */
#pragma once

#include "Design/Components/ShadowData.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// What every popup card's look has: its background, padding, corners, shadow and the optional title.
class PopupLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a look; create one of the popup records")
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(QVariant title MEMBER title NOTIFY changed)
    Q_PROPERTY(QColor titleColor MEMBER titleColor NOTIFY changed)
    Q_PROPERTY(qreal titlePadding MEMBER titlePadding NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(Design::ShadowData* shadow MEMBER shadow NOTIFY changed)

public:
    using QObject::QObject;

    QColor backgroundColor = Qt::transparent;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal cornerRadius = 0;
    // A QVariant can tell a missing title from an empty one: left alone it is invalid and reads as
    // undefined in QML, while "" is a valid value.
    QVariant title;
    QColor titleColor = Qt::black;
    qreal titlePadding = 0;
    FontData font;
    // Not owned. Replacing the pointer through the property emits this record's signal, but
    // editing the shadow's colour or offset emits the ShadowData's own.
    ShadowData* shadow = nullptr;

signals:
    void changed();
};

} // namespace Design
