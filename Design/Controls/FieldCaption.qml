import QtQuick
import Design

// The title or description line of a text field: verbatim text, inset on both sides, with a gap above or
// below it that belongs to the line (absent with it).
Item {
    id: root

    property alias text: label.text
    property alias style: label.style
    property alias color: label.color
    property real horizontalPadding: 0
    property real topGap: 0
    property real bottomGap: 0

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: topGap + label.implicitHeight + bottomGap

    CustomText {
        id: label
        objectName: "label"
        x: root.horizontalPadding
        y: root.topGap
        width: Math.max(0, root.width - 2 * root.horizontalPadding)
        wrapMode: Text.Wrap
    }
}
