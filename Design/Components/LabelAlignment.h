#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// The side of an icon beside a text in a row: IconAlignment.Left, IconAlignment.Right.
namespace IconAlignmentValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(IconAlignment)
enum Value { Left = 0, Right = 1 };
Q_ENUM_NS(Value)
} // namespace IconAlignmentValues

// The two buttons of a two-button popup: stacked or side by side.
namespace ButtonAlignmentValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(ButtonAlignment)
enum Value { Vertical = 0, Horizontal = 1 };
Q_ENUM_NS(Value)
} // namespace ButtonAlignmentValues

// The place of a picture relative to a text; Top and Bottom make a column.
namespace IconLabelAlignmentValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(IconLabelAlignment)
enum Value { Left = 0, Right = 1, Top = 2, Bottom = 3 };
Q_ENUM_NS(Value)
} // namespace IconLabelAlignmentValues

// Where a popup's header sits on the card's top edge: Top raises it by its full height, Center by half of it;
// the others leave it on the card.
namespace VerticalAlignmentValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(VerticalAlignment)
enum Value { Top = 0, Center = 1, Bottom = 2, FirstTextBaseline = 3, LastTextBaseline = 4 };
Q_ENUM_NS(Value)
} // namespace VerticalAlignmentValues

} // namespace Design
