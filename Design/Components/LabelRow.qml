import QtQuick
import Design

// The row of the box labels: a tinted icon before or after a centred text. An absent icon takes no place
// and no spacing; the text wraps, centred, when the row is given less than its width.
Row {
    id: root

    property url icon
    property real iconSize: 0
    property color iconColor: "black"
    property int iconAlignment: IconAlignment.Left
    property string text
    property color textColor: "black"
    property fontData font
    // The width the row may take; the text gives way first.
    property real availableWidth: Infinity

    readonly property bool hasIcon: String(icon) !== ""
    readonly property real iconExtent: hasIcon ? iconSize + spacing : 0
    readonly property real naturalWidth: label.implicitWidth + iconExtent

    LabelIcon {
        objectName: "leadingIcon"
        visible: root.hasIcon && root.iconAlignment === IconAlignment.Left
        anchors.verticalCenter: parent.verticalCenter
        source: root.icon
        color: root.iconColor
        size: root.iconSize
    }
    CustomText {
        id: label
        objectName: "text"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, root.availableWidth - root.iconExtent))
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        style: root.font
        text: root.text
        color: root.textColor
    }
    LabelIcon {
        objectName: "trailingIcon"
        visible: root.hasIcon && root.iconAlignment === IconAlignment.Right
        anchors.verticalCenter: parent.verticalCenter
        source: root.icon
        color: root.iconColor
        size: root.iconSize
    }
}
