import QtQuick
import Design

// The vertical box label with a border (gradient, else colour) centred on the box's edge.
Item {
    id: root

    property VerticalOutlineBoxLabelData record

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
    GradientStroke {
        objectName: "border"
        readonly property real line: root.record ? root.record.borderWidth : 0
        x: -line / 2
        y: -line / 2
        width: root.width + line
        height: root.height + line
        lineWidth: line
        radius: root.record ? root.record.cornerRadius : 0
        gradient: root.record ? root.record.border : null
        color: root.record ? root.record.borderColor : "transparent"
    }
}
