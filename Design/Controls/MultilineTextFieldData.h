#pragma once

#include "Design/Controls/TextFieldLook.h"

namespace Design {

// How a boxed text field that may be taller than one line looks. `height` left undefined gives a one-line
// box; a number gives an input area that high, with `verticalPadding` added above and below it.
class MultilineTextFieldData : public Design::TextFieldLook {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal outlineWidth MEMBER outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius NOTIFY changed)
    Q_PROPERTY(QVariant height MEMBER height NOTIFY changed)

public:
    using TextFieldLook::TextFieldLook;

    qreal outlineWidth = 0;
    QColor outlineColor = Qt::transparent;
    qreal cornerRadius = 0;
    QVariant height;
};

// The states a text field can be in, for callers that track one: TextFieldStatus.Focused in QML.
namespace TextFieldStatusValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(TextFieldStatus)
enum Value { Enable, Disable, Focused, Hovered };
Q_ENUM_NS(Value)
} // namespace TextFieldStatusValues

} // namespace Design
