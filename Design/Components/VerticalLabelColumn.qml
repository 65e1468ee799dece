import QtQuick
import Design

// The column of the vertical box labels: a tinted icon above a centred text, each only when present.
Column {
    id: root

    property string text
    property color textColor: "black"
    property fontData font: Fonts.none()
    property url icon
    property color iconColor: "black"
    property real iconSize: 0
    readonly property bool hasIcon: String(icon) !== ""
    readonly property bool hasText: font.isValid && text.length > 0

    LabelIcon {
        objectName: "icon"
        visible: root.hasIcon
        anchors.horizontalCenter: parent.horizontalCenter
        source: root.icon
        color: root.iconColor
        size: root.iconSize
    }
    CustomText {
        objectName: "text"
        visible: root.hasText
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        style: root.font
        text: root.text
        color: root.textColor
    }
}
