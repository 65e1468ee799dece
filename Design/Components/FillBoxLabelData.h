#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/LabelData.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// How a horizontal box label looks: an icon beside a text in a filled box as wide as it is offered. The
// gradient (a QML Gradient, none paints nothing) lies over backgroundColor.
class FillBoxLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using LabelData::LabelData;

    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    qreal horizontalPadding = 0;
    qreal verticalPadding = 0;
    qreal cornerRadius = 0;
};

} // namespace Design
