import QtQuick
import Design
import VORKA.Theme
import VORKA.Screens

// The card of an ended line: its ID and the "No_Service" badge, both in grey; no circle, no border.
Item {
    id: root

    property bool isPress: false
    property string subID
    property real titleSpacing: 12
    property real spacing: 8
    property real horizontal: 20
    property real vertical: 20
    property color background: "white"
    property real cornerRadius: 15

    implicitWidth: column.implicitWidth + 2 * horizontal
    implicitHeight: column.implicitHeight + 2 * vertical

    CardShadow {
        radius: root.cornerRadius
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.isPress ? "white" : root.background
    }
    Column {
        id: column
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        spacing: root.titleSpacing

        CustomText {
            objectName: "subID"
            width: Math.min(implicitWidth, column.width)
            elide: Text.ElideRight
            style: Theme.bold14
            color: Theme.gray50
            text: root.subID
        }
        ServiceBadge {
            objectName: "endedBadge"
            text: qsTrId("No_Service")
            textColor: Theme.gray50
        }
    }
}
