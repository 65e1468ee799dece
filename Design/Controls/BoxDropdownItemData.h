/*
 * Stores the font, colours, padding and corner radius for one state of a drop-down row. The record
 * does not know which state it describes; that follows from the slot of BoxDropdownListData it is
 * put in.
 */
#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// One look of a drop-down row: enabled, hovered, selected or selected and hovered.
class BoxDropdownItemData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using QObject::QObject;

    FontData font;
    QColor textColor = Qt::black;
    QColor backgroundColor = Qt::transparent;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal cornerRadius = 0;

signals:
    // Reports edits inside this record; a list that points to it does not relay them.
    void changed();
};

} // namespace Design
