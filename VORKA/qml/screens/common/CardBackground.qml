import QtQuick
import Design
import VORKA.Theme

// A list card's ground: white, rounded on all corners, with the card shadow under it.
Item {
    id: root

    property color color: Theme.white
    property real radius: 15
    property ShadowData shadow: Theme.cardShadow

    DropShadow {
        objectName: "shadow"
        x: -margin
        y: -margin
        width: root.width + 2 * margin
        height: root.height + 2 * margin
        color: root.shadow ? root.shadow.color : "transparent"
        blur: root.shadow ? root.shadow.radius : 0
        offsetX: root.shadow ? root.shadow.x : 0
        offsetY: root.shadow ? root.shadow.y : 0
        radius: root.radius
    }
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        color: root.color
        radius: root.radius
    }
}
