#pragma once

#include "Design/Components/PopupLook.h"

#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The plain one-button card with a header on its top edge, raised by its full height (Qt.AlignTop), by
// half of it (Qt.AlignVCenter) or not at all (any other alignment).
class HeaderOnePopupData : public PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal contentSpacing MEMBER contentSpacing NOTIFY changed)
    Q_PROPERTY(int headerAlignment MEMBER headerAlignment NOTIFY changed)

public:
    using PopupLook::PopupLook;

    qreal contentSpacing = 0;
    int headerAlignment = 0; // Qt.AlignTop, Qt.AlignVCenter, ...
};

} // namespace Design
