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
        record: root.record
    }
    VerticalLabelColumn {
        id: column
        anchors.centerIn: parent
        record: root.record
    }
}
