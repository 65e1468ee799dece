#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/PopupLook.h"

#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The plain one-button card with a header on its top edge, raised by its full height (VerticalAlignment.Top),
// by half of it (VerticalAlignment.Center) or not at all (any other alignment).
class HeaderOnePopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing NOTIFY changed)
    Q_PROPERTY(Design::VerticalAlignmentValues::Value headerAlignment MEMBER headerAlignment NOTIFY changed)

public:
    using PopupLook::PopupLook;

    qreal contentSpacing = 0;
    VerticalAlignmentValues::Value headerAlignment = VerticalAlignmentValues::Top;
};

} // namespace Design
