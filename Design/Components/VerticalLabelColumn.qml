import QtQuick
import Design

// The column of the vertical box labels: a tinted icon above a centred text, each only when present.
Column {
    id: root

    property QtObject record
    readonly property bool hasIcon: record !== null && record.icon.toString() !== ""
    readonly property bool hasText: record !== null && record.font.isValid && record.text.length > 0

    spacing: record ? record.spacing : 0

    LabelIcon {
        objectName: "icon"
        visible: root.hasIcon
        anchors.horizontalCenter: parent.horizontalCenter
        source: root.record ? root.record.icon : ""
        color: root.record ? root.record.iconColor : "black"
        size: root.record ? root.record.iconSize : 0
    }
    CustomText {
        objectName: "text"
        visible: root.hasText
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        style: root.record ? root.record.font : Fonts.none()
        text: root.record ? root.record.text : ""
        color: root.record ? root.record.textColor : "black"
    }
}
