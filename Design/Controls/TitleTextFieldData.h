#pragma once

#include "Design/Controls/TextFieldLook.h"

namespace Design {

// How a boxed text field with an optional title looks: the description field's box without a description
// line or eye button. A title left undefined draws no title row; a title style left out takes `font`.
class TitleTextFieldData : public Design::TextFieldLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)

public:
    using TextFieldLook::TextFieldLook;

    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    qreal cornerRadius = 0;
};

} // namespace Design
