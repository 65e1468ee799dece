/*
 * Adds button spacing, button direction and content spacing to the look inherited from PopupLook.
 * A property write that alters a value emits changed, while assigning a public field directly in
 * C++ emits nothing.
 */
#pragma once

#include "Design/Components/LabelAlignment.h"
#include "Design/Components/PopupLook.h"

#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A plain popup card with two buttons, separated by buttonSpacing alone.
class BasicTwoPopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal buttonSpacing MEMBER buttonSpacing NOTIFY changed)
    Q_PROPERTY(Design::ButtonAlignmentValues::Value buttonAlignment MEMBER buttonAlignment NOTIFY changed)
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing NOTIFY changed)

public:
    using PopupLook::PopupLook;

    qreal buttonSpacing = 0;
    // Buttons are stacked unless the record sets another alignment.
    ButtonAlignmentValues::Value buttonAlignment = ButtonAlignmentValues::Vertical;
    qreal contentSpacing = 0;
};

} // namespace Design
