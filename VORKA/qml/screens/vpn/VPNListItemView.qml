import QtQuick
import Design
import Vorka.Theme
import VORKA.Screens

// The card of a line that has not ended (and of the line in use, marked current): the status
// circle and the line's ID, then its type, address and period badges. It only draws the line it is
// given; the list makes it clickable and gives its pressed look through a second card with isPress.
Item {
    id: root

    property bool isCurrentVPN: false
    property bool isPress: false
    // The line as the view model gives it (the server's keys).
    property var line: ({})
    property real circleSize: 8
    property color circleColor: Theme.gray50
    property real circleSpacing: 8
    property real spacing: 12
    property real horizontal: 20
    property real vertical: 20
    property color background: "white"
    property real cornerRadius: 15

    readonly property bool isDynamic: line.srvType === "dynamic"
    readonly property bool isEnded: line.serviceEndedYn === true || line.serviceEndedYn === "Y"
    readonly property string typeText: line.srvType === "static" ? qsTrId("Static_VPN")
                                     : line.srvType === "dynamic" ? qsTrId("Dynamic_VPN") : ""
    // A changing line's address is only meaningful while it is the one connected.
    readonly property string addressText: {
        const ip = line.pubIp || ""
        if (ip.length === 0)
            return "-"
        return root.isCurrentVPN || !root.isDynamic ? ip : "-"
    }
    readonly property bool isNormal: line.payType === "normal"
    readonly property string periodText: !isNormal ? qsTrId("Recurring_Payment")
                                        : isEnded ? "" : DateText.relativeDateTimeLocalized(line.endDate || "")
    readonly property color periodColor: isNormal && DateText.isWithinOneDay(line.endDate || "") ? Theme.primaryMain
                                                                                                : Theme.gray60

    implicitWidth: column.implicitWidth + 2 * horizontal
    implicitHeight: column.implicitHeight + 2 * vertical

    CardShadow {
        radius: root.cornerRadius
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.background
    }

    Column {
        id: column
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        spacing: root.spacing

        Row {
            spacing: root.circleSpacing
            Rectangle {
                objectName: "circle"
                anchors.verticalCenter: parent.verticalCenter
                width: root.circleSize
                height: root.circleSize
                radius: width / 2
                color: root.isCurrentVPN ? Theme.primaryMain : root.circleColor
            }
            CustomText {
                objectName: "subID"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - root.circleSize - root.circleSpacing)
                elide: Text.ElideRight
                style: Theme.extraBold16
                color: Theme.gray95
                text: root.line.subId || ""
            }
        }
        Row {
            spacing: 10
            ServiceBadge {
                objectName: "typeBadge"
                visible: root.typeText.length > 0
                text: root.typeText
                textColor: Theme.gray60
            }
            ServiceBadge {
                objectName: "addressBadge"
                text: root.addressText
                textColor: Theme.gray60
            }
            ServiceBadge {
                objectName: "periodBadge"
                text: root.periodText
                textColor: root.periodColor
            }
        }
    }

    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: root.isPress ? Theme.primaryMain : "transparent"
    }
}
