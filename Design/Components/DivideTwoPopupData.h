#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/PopupLook.h"

#include <QColor>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The divided card with two buttons below the rule: side by side with a bar between them, or stacked with a
// rule between them.
class DivideTwoPopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor NOTIFY changed)
    Q_PROPERTY(qreal dividerHeight MEMBER dividerHeight NOTIFY changed)
    Q_PROPERTY(qreal buttonSpacing MEMBER buttonSpacing NOTIFY changed)
    Q_PROPERTY(Design::ButtonAlignmentValues::Value buttonAlignment MEMBER buttonAlignment NOTIFY changed)

public:
    using PopupLook::PopupLook;

    QColor dividerColor = Qt::transparent;
    qreal dividerHeight = 0;
    qreal buttonSpacing = 0;
    ButtonAlignmentValues::Value buttonAlignment = ButtonAlignmentValues::Vertical;
};

} // namespace Design
