import QtQuick
import Design

// A picture placed left, right, above or below a text, `spacing` apart, shared by IconLabel and ImageLabel.
Item {
    id: root

    property url picture
    property bool tinted: true
    property color pictureColor: "black"
    property int alignment: IconLabelAlignment.Left
    property real size: 0
    property real spacing: 0
    property string text
    property color textColor: "black"
    property fontData font
    property int textAlignment: Text.AlignLeft

    readonly property bool column: alignment === IconLabelAlignment.Top || alignment === IconLabelAlignment.Bottom
    readonly property bool pictureFirst: alignment === IconLabelAlignment.Left || alignment === IconLabelAlignment.Top

    implicitWidth: column ? Math.max(size, label.implicitWidth) : size + spacing + label.implicitWidth
    implicitHeight: column ? size + spacing + label.implicitHeight : Math.max(size, label.implicitHeight)

    LabelIcon {
        id: picture
        objectName: "picture"
        source: root.picture
        tinted: root.tinted
        color: root.pictureColor
        size: root.size
        x: root.column ? (root.width - width) / 2 : root.pictureFirst ? 0 : label.width + root.spacing
        y: root.column ? (root.pictureFirst ? 0 : label.height + root.spacing) : (root.height - height) / 2
    }
    CustomText {
        id: label
        objectName: "text"
        horizontalAlignment: root.textAlignment
        style: root.font
        text: root.text
        color: root.textColor
        x: root.column ? (root.width - width) / 2 : root.pictureFirst ? root.size + root.spacing : 0
        y: root.column ? (root.pictureFirst ? root.size + root.spacing : 0) : (root.height - height) / 2
    }
}
