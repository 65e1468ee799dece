import QtQuick
import Design
import VORKA.Theme

// A note in a light box with a thin primary outline, as wide as it is given, padded 20 at the sides
// and 12 above and below. Notes hold commands to type, so they keep the size and weight of the popup
// texts in a fixed-width face: the text face joins "--" into a dash.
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
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
    }
}
