#pragma once

#include "Design/Controls/TextFieldLook.h"

namespace Design {

// How a text field with a bar along its bottom edge looks: square corners, no outline. A title left
// undefined draws no title row; title and description styles left out take `font`, each on its own.
class UnderlineTextFieldData : public Design::DescribedTextFieldLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal underlineHeight MEMBER underlineHeight NOTIFY changed)
    Q_PROPERTY(QColor underlineColor MEMBER underlineColor NOTIFY changed)

public:
    using DescribedTextFieldLook::DescribedTextFieldLook;

    qreal underlineHeight = 0;
    QColor underlineColor = Qt::transparent;
};

} // namespace Design
