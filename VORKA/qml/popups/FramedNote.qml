import QtQuick
import Design
import Vorka.Theme

// A note in a light box with a thin primary outline, as wide as it is given.
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 40
    implicitHeight: label.implicitHeight + 24
    color: Theme.primaryBase
    radius: 5
    border.width: 1
    border.color: Theme.primaryMain

    CustomText {
        id: label
        objectName: "noteText"
        x: 20
        y: 12
        width: root.width - 40
        style: Theme.medium13
        color: Theme.gray70
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.text
    }
}
