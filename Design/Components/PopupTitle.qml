import QtQuick
import Design

// A popup's title block: shown only with both a title (an empty one included) and a font, padded below by
// titlePadding; otherwise it takes no space.
Item {
    id: root

    property PopupLook record
    readonly property var title: record ? record.title : undefined
    readonly property fontData font: record ? record.font : Fonts.none()
    readonly property bool shown: title !== undefined && title !== null && font.isValid

    visible: shown
    implicitWidth: shown ? label.implicitWidth : 0
    implicitHeight: shown ? label.implicitHeight + record.titlePadding : 0

    CustomText {
        id: label
        objectName: "title"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, root.width)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        style: root.font
        text: root.shown ? String(root.title) : ""
        color: root.record ? root.record.titleColor : "black"
    }
}
