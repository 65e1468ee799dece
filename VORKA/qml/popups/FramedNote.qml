import QtQuick
import Design
import Vorka.Theme

// A note in a light box with a thin primary outline, as wide as it is given. Notes hold commands to
// type, so they are set in a fixed-width face: the text face joins "--" into a dash.
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 24
    color: Theme.primaryBase
    radius: 5
    border.width: 1
    border.color: Theme.primaryMain

    Text {
        id: label
        objectName: "noteText"
        x: 12
        y: 12
        width: root.width - 24
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 10
        lineHeight: 1.4
        textFormat: Text.PlainText
        color: Theme.gray70
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
    }
}
