import QtQuick
import Design

// A filled circle with a tinted icon and a ring, with an optional text on one side. The circle is always
// there; icon and ring only with an icon. The ring is centred on the circle's outline.
Row {
    id: root

    property OutlineCircleLabelData record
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
            visible: root.hasIcon
            anchors.centerIn: parent
            source: root.hasIcon ? root.record.icon : ""
            color: root.record ? root.record.iconColor : "black"
            size: root.record ? root.record.iconSize : 0
        }
        GradientStroke {
            objectName: "ring"
            visible: root.hasIcon
            readonly property real line: root.record ? root.record.borderWidth : 0
            x: -line / 2
            y: -line / 2
            width: parent.width + line
            height: parent.height + line
            lineWidth: line
            radius: parent.width / 2
            gradient: root.record ? root.record.border : null
            color: root.record ? root.record.borderColor : "transparent"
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
