import QtQuick
import Design

// A text with a 1 px bar of the same colour below it, `spacing` apart. It keeps the text's own width and
// never wraps, whatever its parent offers.
Column {
    id: root

    property UnderlineLabelData record

    spacing: record ? record.spacing : 0

    CustomText {
        id: label
        objectName: "text"
        anchors.horizontalCenter: parent.horizontalCenter
        wrapMode: Text.NoWrap
        style: root.record ? root.record.font : Fonts.none()
        text: root.record ? root.record.text : ""
        color: root.record ? root.record.color : "black"
    }
    Rectangle {
        objectName: "bar"
        width: label.implicitWidth
        height: 1
        color: root.record ? root.record.color : "black"
    }
}
