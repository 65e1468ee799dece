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
        record: root.record
    }
    VerticalLabelColumn {
        id: column
        anchors.centerIn: parent
        record: root.record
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
