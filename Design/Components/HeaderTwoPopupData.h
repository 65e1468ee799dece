/*
 * Combines the two-button card's spacings and button direction with the header's placement, on top
 * of PopupLook's fields. Property writes emit changed when the value differs; direct field
 * assignments in C++ do not, so set those before anything binds to the record.
 */
#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/PopupLook.h"

#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The plain two-button card with a header on its top edge; headerAlignment as in HeaderOnePopupData.
class HeaderTwoPopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal buttonSpacing MEMBER buttonSpacing NOTIFY changed)
    Q_PROPERTY(Design::ButtonAlignmentValues::Value buttonAlignment MEMBER buttonAlignment NOTIFY changed)
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing NOTIFY changed)
    Q_PROPERTY(Design::VerticalAlignmentValues::Value headerAlignment MEMBER headerAlignment NOTIFY changed)

public:
    using PopupLook::PopupLook;

    qreal buttonSpacing = 0;
    ButtonAlignmentValues::Value buttonAlignment = ButtonAlignmentValues::Vertical;
    qreal contentSpacing = 0;
    // An unset record raises the header by its full height.
    VerticalAlignmentValues::Value headerAlignment = VerticalAlignmentValues::Top;
};

} // namespace Design
