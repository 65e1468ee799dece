#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a bottom-sheet row looks; a sheet keeps one for the selected row and one for the others. The radius
// is spelt cornerRaius, as the theme records have it.
class BottomSheetItemData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a record type; create one of its kinds")
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    Q_PROPERTY(Design::FontData font MEMBER font NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER backgroundColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRaius MEMBER cornerRaius NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(QUrl icon MEMBER icon NOTIFY changed)
    Q_PROPERTY(QColor iconColor MEMBER iconColor NOTIFY changed)
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(qreal iconSize MEMBER iconSize NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER spacing NOTIFY changed)

public:
    using QObject::QObject;

    QColor textColor = Qt::black;
    FontData font;
    QColor backgroundColor = Qt::transparent;
    qreal cornerRaius = 0;
    qreal verticalPadding = 0;
    qreal horizontalPadding = 0;
    QUrl icon;
    QColor iconColor = Qt::black;
    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    qreal iconSize = 0;
    qreal spacing = 0;

signals:
    void changed();
};

} // namespace Design
