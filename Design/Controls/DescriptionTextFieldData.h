#pragma once

#include "Design/Controls/TextFieldLook.h"

namespace Design {

// How a boxed text field with a title and a description line looks. A caller keeps one record per look
// (enabled, focused, error) and passes the one that matches the field. A title left undefined draws no
// title row; "" draws an empty one. Title and description styles left out take `font`. An eye icon left
// empty hides the eye button in that state.
class DescriptionTextFieldData : public Design::DescribedTextFieldLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using DescribedTextFieldLook::DescribedTextFieldLook;

    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    qreal cornerRadius = 0;
};

} // namespace Design
