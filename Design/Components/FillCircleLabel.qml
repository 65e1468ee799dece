import QtQuick
import Design

// A tinted icon in a filled circle, with an optional text on one side. Without an icon there is no circle;
// a gradient replaces backgroundColor.
Row {
    id: root

    property FillCircleLabelData record
    readonly property bool hasIcon: record !== null && record.icon.toString() !== ""

    spacing: record ? record.spacing : 0

    CircleText {
        objectName: "leadingText"
        record: root.record
        visible: record !== null && record.iconAlignment === IconAlignment.Right && record.font.isValid
                 && record.text.length > 0
    }
    Item {
        objectName: "circle"
        visible: root.hasIcon
        width: root.record ? root.record.size : 0
        height: width
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: root.record !== null && !Gradients.paints(root.record.background)
            color: root.record ? root.record.backgroundColor : "transparent"
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: root.record !== null && Gradients.paints(root.record.background)
            gradient: root.record && root.record.background ? root.record.background : null
        }
        LabelIcon {
            anchors.centerIn: parent
            source: root.hasIcon ? root.record.icon : ""
            color: root.record ? root.record.iconColor : "black"
            size: root.record ? root.record.iconSize : 0
        }
    }
    CircleText {
        objectName: "trailingText"
        record: root.record
        visible: record !== null && record.iconAlignment === IconAlignment.Left && record.font.isValid
                 && record.text.length > 0
    }
}
