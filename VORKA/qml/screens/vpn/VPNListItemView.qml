import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Screens

// The card of a line that has not ended (and of the line in use, marked current): the status
// circle and the line's ID, then its type, address and period badges. It only draws the line it is
// given; the list makes it clickable and gives its pressed look through a second card with isPress.
Item {
    id: root

    property bool isCurrentVPN: false
    property bool isPress: false
    // What the service list model gives for the line.
    property string subID
    property string typeText
    property string addressText
    property int period: ServiceListModel.NoPeriod
    property string endDate
    property real circleSize: 8
    property color circleColor: Theme.gray50
    property real circleSpacing: 8
    property real spacing: 12
    property real horizontal: 20
    property real vertical: 20
    property color background: "white"
    property real cornerRadius: 15

    readonly property string periodText: period === ServiceListModel.Recurring ? qsTrId("Recurring_Payment")
                                        : period === ServiceListModel.UntilEnd
                                          ? DateText.relativeDateTimeLocalized(endDate) : ""
    readonly property color periodColor: period !== ServiceListModel.Recurring && DateText.isWithinOneDay(endDate)
                                         ? Theme.primaryMain : Theme.gray60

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
                text: root.subID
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
