import QtQuick
import Design

// The box every text field is drawn in: a fill, a single-line input, the outline centred on the box's edge
// (half of it outside), and the placeholder while nothing is typed. The box is 2 x verticalPadding +
// style.lineHeight high, whatever the face's own line height; with inputAreaHeight it is that plus the two
// paddings and the input sits at its top. The input is inset by horizontalPadding + half the outline, the
// placeholder by horizontalPadding alone. Underlined boxes have square corners, no outline and a bar
// inside their bottom edge. Extra layers (the eye button) go on top as children.
Item {
    id: root

    property alias text: input.text
    readonly property alias input: input
    property bool masked: false

    property color backgroundColor: "white"
    property real outlineWidth: 0
    property color outlineColor: "transparent"
    property color textColor: "black"
    property fontData style
    property string placeholder
    property color placeholderColor: "gray"
    property real cornerRadius: 0
    property real verticalPadding: 0
    property real horizontalPadding: 0
    // A number: the input area is that high and the input sits at its top. Anything else: one line.
    property var inputAreaHeight: undefined

    property bool underlined: false
    property real underlineHeight: 0
    property color underlineColor: "transparent"
    // Whether the bar is drawn over the extra layers rather than under them.
    property bool underlineOnTop: false

    default property alias layers: layer.data

    readonly property bool fixedHeight: typeof inputAreaHeight === "number"
    readonly property real inset: underlined ? 0 : outlineWidth / 2
    readonly property bool showsPlaceholder: input.length === 0 && input.preeditText.length === 0

    implicitWidth: 2 * (horizontalPadding + inset)
    implicitHeight: (fixedHeight ? inputAreaHeight : style.lineHeight) + 2 * verticalPadding

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        color: root.backgroundColor
        radius: root.underlined ? 0 : root.cornerRadius
    }

    TextInput {
        id: input
        objectName: "input"
        x: root.horizontalPadding + root.inset
        y: root.fixedHeight ? root.verticalPadding + root.inset : (root.height - height) / 2
        width: Math.max(0, root.width - 2 * x)
        height: root.style.lineHeight
        clip: true
        font: root.style.font
        color: root.textColor
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        echoMode: root.masked ? TextInput.Password : TextInput.Normal
        // A text-sized bullet, as a desktop password field shows; the default black circle is drawn from a
        // fallback face, larger than the text.
        passwordCharacter: "\u2022"
        inputMethodHints: root.masked ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                        | Qt.ImhNoAutoUppercase : Qt.ImhNone
    }

    // Border drawn inside a rectangle grown by half its width on every side: centred on the box's edge.
    Rectangle {
        objectName: "outline"
        visible: !root.underlined && root.outlineWidth > 0
        x: -root.outlineWidth / 2
        y: -root.outlineWidth / 2
        width: root.width + root.outlineWidth
        height: root.height + root.outlineWidth
        radius: root.cornerRadius > 0 ? root.cornerRadius + root.outlineWidth / 2 : 0
        color: "transparent"
        border.width: root.outlineWidth
        border.color: root.outlineColor
    }

    CustomText {
        objectName: "placeholder"
        visible: root.showsPlaceholder
        x: root.horizontalPadding
        width: Math.max(0, root.width - 2 * root.horizontalPadding)
        anchors.verticalCenter: parent.verticalCenter
        style: root.style
        color: root.placeholderColor
        text: root.placeholder
        elide: Text.ElideRight
    }

    Item {
        id: layer
        anchors.fill: parent
        z: 1
    }

    Rectangle {
        objectName: "underline"
        visible: root.underlined
        z: root.underlineOnTop ? 2 : 0
        anchors.bottom: parent.bottom
        width: parent.width
        height: root.underlineHeight
        color: root.underlineColor
    }
}
