import QtQuick
import Design

// An icon above a text in a filled rounded box that hugs its content. backgroundColor lies over the
// gradient; the text shows only with a font and a non-empty text.
Item {
    id: root

    property VerticalFillBoxLabelData record

    implicitWidth: column.implicitWidth + 2 * (record ? record.horizontalPadding : 0)
    implicitHeight: column.implicitHeight + 2 * (record ? record.verticalPadding : 0)

    VerticalLabelBox {
        anchors.fill: parent
        backgroundColor: root.record ? root.record.backgroundColor : "transparent"
        background: root.record ? root.record.background as Gradient : null
        cornerRadius: root.record ? root.record.cornerRadius : 0
    }
    VerticalLabelColumn {
        id: column
        anchors.centerIn: parent
        spacing: root.record ? root.record.spacing : 0
        text: root.record ? root.record.text : ""
        textColor: root.record ? root.record.textColor : "black"
        font: root.record ? root.record.font : Fonts.none()
        icon: root.record ? root.record.icon : ""
        iconColor: root.record ? root.record.iconColor : "black"
        iconSize: root.record ? root.record.iconSize : 0
    }
}
