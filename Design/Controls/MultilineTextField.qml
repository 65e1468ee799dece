import QtQuick
import Design

// A text field whose box may be taller than one line: with the record's `height` the box is that plus the
// two vertical paddings and the input sits at its top; without it, it is the one-line box. The placeholder
// stays centred in the box. It keeps no state: the caller binds `text` and the record.
Item {
    id: root

    required property MultilineTextFieldData record
    property alias text: box.text
    readonly property alias input: box.input

    implicitWidth: Math.max(title.implicitWidth, box.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: root.record.titleSpacing

        FieldCaption {
            id: title
            objectName: "title"
            visible: root.record.title !== undefined && root.record.title !== null
            width: column.width
            text: visible ? root.record.title : ""
            style: root.record.titleFont
            color: root.record.titleColor
            horizontalPadding: root.record.titleHorizontalPadding
        }
        FieldBox {
            id: box
            objectName: "box"
            width: column.width
            backgroundColor: root.record.backgroundColor
            outlineWidth: root.record.outlineWidth
            outlineColor: root.record.outlineColor
            textColor: root.record.textColor
            style: root.record.font
            placeholder: root.record.placeholder
            placeholderColor: root.record.placeholderColor
            cornerRadius: root.record.cornerRadius
            verticalPadding: root.record.verticalPadding
            horizontalPadding: root.record.horizontalPadding
            inputAreaHeight: root.record.height
        }
    }
}
