import QtQuick
import Design
import VORKA.Theme

// The small grey label of the service rows: a text padded 8 by 4 on a box rounded at 4.
Rectangle {
    property alias text: label.text
    property alias textColor: label.color

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 4
    color: Theme.gray10

    CustomText {
        id: label
        objectName: "text"
        x: 8
        y: 4
        style: Theme.medium13
    }
}
