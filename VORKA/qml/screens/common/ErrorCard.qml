import QtQuick
import VORKA.Theme
import VORKA.Screens

// The network-error placeholder on a white card, inset in the area it is given.
Item {
    id: root
    objectName: "errorCard"

    property real horizontal: 30
    property real topSpace: 25
    property real bottomSpace: 25

    CardBackground {
        x: root.horizontal
        y: root.topSpace
        width: root.width - 2 * root.horizontal
        height: root.height - root.topSpace - root.bottomSpace
        NetworkErrorView {
            anchors.fill: parent
        }
    }
}
