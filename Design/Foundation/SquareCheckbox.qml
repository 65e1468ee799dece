import QtQuick
import Design

// A square check box drawn from a record; the caller passes its "on" or "off" record.
Row {
    id: root

    property SquareCheckboxData record
    readonly property bool showsText: record !== null && record.font.isValid && record.text.length > 0

    spacing: record ? record.spacing : 0

    Item {
        id: box
        objectName: "box"
        width: root.record ? root.record.size : 0
        height: width
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            anchors.fill: parent
            radius: root.record ? root.record.cornerRadius : 0
            color: root.record ? root.record.backgroundColor : "transparent"
        }
        // The outline is centred on the box's edge: half of it lies outside the fill.
        Rectangle {
            readonly property real line: root.record ? root.record.outlineWidth : 0
            visible: line > 0
            x: -line / 2
            y: -line / 2
            width: box.width + line
            height: box.height + line
            radius: (root.record ? root.record.cornerRadius : 0) + line / 2
            color: "transparent"
            border.width: line
            border.color: root.record ? root.record.outlineColor : "transparent"
        }
        TintedImage {
            objectName: "icon"
            visible: root.record !== null && String(root.record.icon) !== ""
            anchors.centerIn: parent
            width: root.record ? root.record.iconSize : 0
            height: width
            source: root.record ? root.record.icon : ""
            color: root.record ? root.record.foregroundColor : "transparent"
        }
    }

    CustomText {
        objectName: "label"
        visible: root.showsText
        anchors.verticalCenter: parent.verticalCenter
        style: root.record ? root.record.font : Fonts.none()
        text: root.record ? root.record.text : ""
        color: root.record ? root.record.textColor : "black"
    }
}
