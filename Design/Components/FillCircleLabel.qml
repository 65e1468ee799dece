import QtQuick
import Design

// A tinted icon in a filled circle, with an optional text on one side. Without an icon there is no circle;
// a gradient replaces backgroundColor.
Row {
    id: root

    property FillCircleLabelData record
    readonly property bool hasIcon: record !== null && String(record.icon) !== ""

    spacing: record ? record.spacing : 0

    CircleText {
        objectName: "leadingText"
        visible: root.record !== null && root.record.iconAlignment === IconAlignment.Right && style.isValid
                 && text.length > 0
        style: root.record ? root.record.font : Fonts.none()
        text: root.record ? root.record.text : ""
        color: root.record ? root.record.textColor : "black"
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
        visible: root.record !== null && root.record.iconAlignment === IconAlignment.Left && style.isValid
                 && text.length > 0
        style: root.record ? root.record.font : Fonts.none()
        text: root.record ? root.record.text : ""
        color: root.record ? root.record.textColor : "black"
    }
}
