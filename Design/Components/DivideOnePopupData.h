#pragma once

#include "Design/Components/PopupLook.h"

#include <QColor>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A popup card whose padded title and content sit above a full-width rule and one full-width button.
// The title shows only with both a title (any string, empty included) and a font.
class DivideOnePopupData : public Design::PopupLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor dividerColor MEMBER dividerColor NOTIFY changed)

public:
    using PopupLook::PopupLook;

    QColor dividerColor = Qt::transparent;
};

} // namespace Design
