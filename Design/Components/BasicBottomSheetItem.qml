import QtQuick
import QtQuick.Layouts
import Design

// A sheet row: an optional tinted icon before the text or at the trailing end, in a rounded, padded box as
// wide as it is given.
Item {
    id: root

    property string text
    property BottomSheetItemData style
    readonly property bool hasIcon: style !== null && String(style.icon) !== ""

    implicitWidth: row.implicitWidth + 2 * (style ? style.horizontalPadding : 0)
    implicitHeight: row.implicitHeight + 2 * (style ? style.verticalPadding : 0)

    Rectangle {
        anchors.fill: parent
        radius: root.style ? root.style.cornerRaius : 0
        color: root.style ? root.style.backgroundColor : "transparent"
    }
    RowLayout {
        id: row
        x: root.style ? root.style.horizontalPadding : 0
        width: root.width - 2 * x
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.style ? root.style.spacing : 0
        LabelIcon {
            objectName: "leadingIcon"
            visible: root.hasIcon && root.style.iconAlignment === IconAlignment.Left
            source: root.hasIcon ? root.style.icon : ""
            color: root.style ? root.style.iconColor : "black"
            size: root.style ? root.style.iconSize : 0
        }
        CustomText {
            objectName: "text"
            style: root.style ? root.style.font : Fonts.none()
            text: root.text
            color: root.style ? root.style.textColor : "black"
        }
        Item { Layout.fillWidth: true }
        LabelIcon {
            objectName: "trailingIcon"
            visible: root.hasIcon && root.style.iconAlignment === IconAlignment.Right
            source: root.hasIcon ? root.style.icon : ""
            color: root.style ? root.style.iconColor : "black"
            size: root.style ? root.style.iconSize : 0
        }
    }
}
