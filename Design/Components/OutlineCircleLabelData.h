#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/LabelData.h"

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An icon in a filled circle with a ring. Without an icon the circle is drawn bare, without icon or ring;
// gradients replace their colours.
class OutlineCircleLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER borderColor NOTIFY changed)
    Q_PROPERTY(QObject* border MEMBER border NOTIFY changed)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)

public:
    using LabelData::LabelData;

    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    QColor borderColor = Qt::transparent;
    QObject* border = nullptr;
    qreal borderWidth = 0;
    qreal size = 0;
};

} // namespace Design
