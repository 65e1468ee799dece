import QtQuick
import Design

// A single-line text field: an optional title row, the field box, and a description line whenever
// `description` is not empty. It keeps no state: the caller binds `text` (and follows it with onTextChanged),
// the description and the record of the look it wants (enabled, focused, error).
Item {
    id: root

    required property DescriptionTextFieldData record
    property alias text: box.text
    property string description
    // The input, for the caller's focus and submit handling.
    readonly property alias input: box.input
    readonly property alias box: box

    implicitWidth: Math.max(title.implicitWidth, box.implicitWidth, descriptionLine.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width

        FieldCaption {
            id: title
            objectName: "title"
            visible: root.record.title !== undefined && root.record.title !== null
            width: column.width
            text: visible ? root.record.title : ""
            style: root.record.titleFont
            color: root.record.titleColor
            horizontalPadding: root.record.titleHorizontalPadding
            bottomGap: root.record.titleSpacing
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
        }
        FieldCaption {
            id: descriptionLine
            objectName: "description"
            visible: root.description.length > 0
            width: column.width
            text: root.description
            style: root.record.descriptionFont
            color: root.record.descriptionColor
            horizontalPadding: root.record.descriptionHorizontalPadding
            topGap: root.record.descriptionSpacing
        }
    }
}
