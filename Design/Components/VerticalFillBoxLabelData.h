#pragma once

#include "Design/Foundation/FontData.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An icon above a text in a filled box that hugs its content. backgroundColor lies over the gradient.
class VerticalFillBoxLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using LabelData::LabelData;

    qreal verticalPadding = 0;
    qreal horizontalPadding = 0;
    qreal cornerRadius = 0;
};

} // namespace Design
