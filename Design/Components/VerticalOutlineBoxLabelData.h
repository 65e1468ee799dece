#pragma once

#include "Design/Foundation/FontData.h"

#include <QColor>
#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// An icon above a text in a filled box with a border; a border gradient replaces borderColor.
class VerticalOutlineBoxLabelData : public LabelData {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor borderColor MEMBER borderColor NOTIFY changed)
    Q_PROPERTY(QObject* border MEMBER border NOTIFY changed)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth NOTIFY changed)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding NOTIFY changed)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using LabelData::LabelData;

    QColor borderColor = Qt::transparent;
    QObject* border = nullptr;
    qreal borderWidth = 0;
    qreal verticalPadding = 0;
    qreal horizontalPadding = 0;
    qreal cornerRadius = 0;
};

} // namespace Design
