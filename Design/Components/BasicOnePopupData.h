#pragma once

#include "Design/Components/PopupLook.h"

#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A plain popup card: title, content and one button, all inside the paddings.
class BasicOnePopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing NOTIFY changed)

public:
    using PopupLook::PopupLook;

    qreal contentSpacing = 0;
};

} // namespace Design
