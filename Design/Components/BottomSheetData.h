/*
 * Holds plain values for a sheet's look, all announced through one shared signal. Writes through
 * the property system compare first and emit changed only for a different value; a direct C++
 * assignment to a field stays silent, so bindings keep the old value.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// What every bottom sheet's record holds: the backdrop's colour, and the panel's fill, top-corner radius
// and insets.
class BottomSheetData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a record type; create one of its kinds")
    Q_PROPERTY(QColor dimmColor MEMBER dimmColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal topPadding MEMBER topPadding NOTIFY changed)
    Q_PROPERTY(qreal bottomPadding MEMBER bottomPadding NOTIFY changed)

public:
    using QObject::QObject;

    // Both colours start transparent, so an unset record paints neither backdrop nor panel.
    QColor dimmColor = Qt::transparent;
    QColor backgroundColor = Qt::transparent;
    qreal cornerRadius = 0;
    qreal horizontalPadding = 0;
    qreal topPadding = 0;
    qreal bottomPadding = 0;

signals:
    void changed();
};

} // namespace Design
