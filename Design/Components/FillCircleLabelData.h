#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/LabelData.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An icon in a filled circle with an optional text beside it. No icon draws no circle; no font or an empty
// text draws no text; a gradient replaces backgroundColor.
class FillCircleLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Design::IconAlignmentValues::Value iconAlignment MEMBER iconAlignment NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER size NOTIFY changed)

public:
    using LabelData::LabelData;

    IconAlignmentValues::Value iconAlignment = IconAlignmentValues::Left;
    qreal size = 0;
};

} // namespace Design
