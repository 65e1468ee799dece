import QtQuick
import Design

// The closed box of a drop-down: the choice as verbatim text taking the width the icon leaves, and the
// tinted icon at the trailing edge, in an outlined rounded box. It has no tap action or open state of its
// own: the caller decides when its list shows and which record (closed or open look) the box uses.
Item {
    id: root

    required property BoxDropDownData record
    property string text

    implicitWidth: record.textHorizontalPadding + label.implicitWidth + record.spacing + record.iconSize
                   + record.iconHorizontalPadding
    implicitHeight: Math.max(label.implicitHeight, record.iconSize) + 2 * record.verticalPadding

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        color: root.record.backgroundColor
        radius: root.record.cornerRadius
    }

    CustomText {
        id: label
        objectName: "label"
        x: root.record.textHorizontalPadding
        width: Math.max(0, icon.x - root.record.spacing - x)
        anchors.verticalCenter: parent.verticalCenter
        style: root.record.font
        color: root.record.textColor
        text: root.text
        elide: Text.ElideRight
    }

    TintedImage {
        id: icon
        objectName: "icon"
        x: root.width - root.record.iconHorizontalPadding - width
        anchors.verticalCenter: parent.verticalCenter
        width: root.record.iconSize
        height: width
        source: root.record.icon
        color: root.record.iconColor
    }

    Rectangle {
        objectName: "outline"
        visible: root.record.outlineWidth > 0
        x: -root.record.outlineWidth / 2
        y: -root.record.outlineWidth / 2
        width: root.width + root.record.outlineWidth
        height: root.height + root.record.outlineWidth
        radius: root.record.cornerRadius > 0 ? root.record.cornerRadius + root.record.outlineWidth / 2 : 0
        color: "transparent"
        border.width: root.record.outlineWidth
        border.color: root.record.outlineColor
    }
}
