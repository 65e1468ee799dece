import QtQuick
import Design
import VORKA.Theme

// A note in a light box with a thin primary outline, as wide as it is given, padded 20 at the sides
// and 12 above and below. Notes hold commands to type, so they keep the size and weight of the popup
// texts in a fixed-width face: the text face joins "--" into a dash. The lines are set flush left, so a
// continued command keeps its indent, and the block as a whole sits in the middle of the box.
Rectangle {
    id: root

    property string text

    readonly property int horizontalPadding: 20
    readonly property int verticalPadding: 12

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    color: Theme.primaryBase
    radius: 5
    border.width: 1
    border.color: Theme.primaryMain

    Text {
        id: label
        objectName: "noteText"
        x: root.horizontalPadding
        y: root.verticalPadding
        width: root.width - 2 * root.horizontalPadding
        font.family: "DejaVu Sans Mono"
        font.pixelSize: Theme.medium13.size
        font.weight: Font.Medium
        lineHeightMode: Text.FixedHeight
        lineHeight: Theme.medium13.lineHeight
        textFormat: Text.PlainText
        color: Theme.gray70
        // Half of what the widest line leaves free; a line wider than the box still wraps.
        leftPadding: Math.max(0, Math.floor((width - natural.implicitWidth) / 2))
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        text: root.text
    }

    // The block's own width: the widest line, unwrapped.
    Text {
        id: natural
        visible: false
        font: label.font
        textFormat: Text.PlainText
        text: root.text
    }
}
