import QtQuick
import Design

// One row of a drop-down list: verbatim text at the leading edge of a row as wide as the list, in one of
// the row looks.
Rectangle {
    id: root

    required property BoxDropdownItemData record
    property string text

    implicitWidth: label.implicitWidth + 2 * record.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * record.verticalPadding
    color: record.backgroundColor
    radius: record.cornerRadius

    CustomText {
        id: label
        objectName: "label"
        x: root.record.horizontalPadding
        y: root.record.verticalPadding
        width: Math.max(0, root.width - 2 * root.record.horizontalPadding)
        style: root.record.font
        color: root.record.textColor
        text: root.text
        elide: Text.ElideRight
    }
}
