/*
 * Extends the shared label record with the outline, padding, corner radius and icon side of a box
 * label. It declares no signal: its properties notify through the one inherited from LabelData, so
 * a single connection hears writes to base and derived settings alike.
 */
#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/LabelData.h"

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a horizontal box label with a border looks. backgroundColor lies over the gradient; a border gradient
// replaces borderColor.
class OutlineBoxLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER borderColor NOTIFY changed)
    Q_PROPERTY(QObject* border MEMBER border NOTIFY changed)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using LabelData::LabelData;

    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    QColor borderColor = Qt::transparent;
    // Not owned or deleted here, so whoever sets it must keep the object alive while it is set.
    QObject* border = nullptr;
    qreal borderWidth = 0;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal cornerRadius = 0;
};

} // namespace Design
