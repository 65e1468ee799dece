import QtQuick
import Design

// A single-line text field drawn on a fill with a bar along its bottom edge: an optional title row, the
// field, and a description line whenever `description` is not empty. It keeps no state: the caller binds
// `text`, the description and the record.
Item {
    id: root

    required property UnderlineTextFieldData record
    property alias text: box.text
    property string description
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
            underlined: true
            underlineHeight: root.record.underlineHeight
            underlineColor: root.record.underlineColor
            backgroundColor: root.record.backgroundColor
            textColor: root.record.textColor
            style: root.record.font
            placeholder: root.record.placeholder
            placeholderColor: root.record.placeholderColor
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
