import QtQuick
import QtQuick.Layouts
import Design

// The popup card every popup of the module is made of: an optional title over the caller's content, one or
// two buttons, a rounded card and a drop shadow. Divided cards inset only the title and content and put a
// 1 px rule and full-width buttons below; plain cards inset everything and keep contentSpacing between the
// content and the buttons. The content is offered the width between the paddings: it keeps its own width
// when that fits, is narrowed to it when not (a wrapping text wraps there), and takes all of it when it
// asks to fill (Layout.fillWidth); it is centred. A header, when given, sits on the card's top edge,
// raised by its full height (VerticalAlignment.Top), half of it (VerticalAlignment.Center) or not at all,
// and the popup grows at the top by as much. The popup only reports taps: click(false) for the single,
// left or upper button, click(true) for the right or lower one.
Item {
    id: root

    required property PopupLook record
    property bool divided: false
    property bool twoButtons: false
    property Component content
    property Component leftButtonLabel
    property Component rightButtonLabel
    property Component header: null
    // The fields that only some kinds of card have; each popup passes those of its record.
    property color dividerColor: "transparent"
    property real dividerHeight: 0
    property real buttonSpacing: 0
    property int buttonAlignment: ButtonAlignment.Vertical
    property real contentSpacing: 0
    property int headerAlignment: VerticalAlignment.Top

    readonly property real horizontalPadding: record ? record.horizontalPadding : 0
    readonly property real verticalPadding: record ? record.verticalPadding : 0
    readonly property bool horizontalButtons: twoButtons && buttonAlignment === ButtonAlignment.Horizontal
    readonly property real headerHeight: headerLoader.item ? (headerLoader.item as Item).height : 0
    // The header's displacement: 0 or negative.
    readonly property real offset: {
        if (!header)
            return 0
        if (headerAlignment === VerticalAlignment.Top)
            return -headerHeight
        if (headerAlignment === VerticalAlignment.Center)
            return -0.5 * headerHeight
        return 0
    }
    readonly property Item card: card

    signal click(bool right)

    implicitWidth: Math.max(stack.implicitWidth + (divided ? 0 : 2 * horizontalPadding),
                            headerLoader.item ? (headerLoader.item as Item).implicitWidth : 0)
    readonly property Item contentItem: contentLoader.item as Item
    implicitHeight: card.height - offset

    // The card's outline casts the shadow, together with the header's silhouette when there is one.
    DropShadow {
        objectName: "shadow"
        readonly property ShadowData data_: root.record ? root.record.shadow : null
        x: -margin
        y: -margin
        width: root.width + 2 * margin
        height: root.height + 2 * margin
        color: data_ ? data_.color : "transparent"
        blur: data_ ? data_.radius : 0
        offsetX: data_ ? data_.x : 0
        offsetY: data_ ? data_.y : 0
        radius: root.record ? root.record.cornerRadius : 0
        shapeRect: Qt.rect(0, card.y, card.width, card.height)
        source: headerLoader.item as Item
        sourceRect: headerLoader.item ? Qt.rect(headerLoader.x, headerLoader.y, headerLoader.width,
                                                headerLoader.height) : Qt.rect(0, 0, 0, 0)
    }

    Item {
        id: body
        anchors.fill: parent

        RoundedClipView {
            id: card
            objectName: "card"
            y: -root.offset
            width: root.width
            height: stack.implicitHeight + 2 * (root.divided ? 0 : root.verticalPadding)
            radius: root.record ? root.record.cornerRadius : 0
            backdrop: root.record ? root.record.backgroundColor : "transparent"

            Rectangle {
                anchors.fill: parent
                color: card.backdrop
            }
            ColumnLayout {
                id: stack
                x: root.divided ? 0 : root.horizontalPadding
                y: root.divided ? 0 : root.verticalPadding
                width: parent.width - 2 * x
                spacing: 0

                // Title and content; divided cards pad just this part.
                Item {
                    Layout.fillWidth: true
                    // From the natural widths, never from the widths given, so a wrapping content cannot
                    // feed its own width back.
                    implicitWidth: Math.max(title.implicitWidth, contentLoader.naturalWidth)
                                   + (root.divided ? 2 * root.horizontalPadding : 0)
                    implicitHeight: area.implicitHeight + (root.divided ? 2 * root.verticalPadding : 0)
                    Column {
                        id: area
                        x: root.divided ? root.horizontalPadding : 0
                        y: root.divided ? root.verticalPadding : 0
                        width: parent.width - 2 * x
                        PopupTitle {
                            id: title
                            record: root.record
                            width: parent.width
                        }
                        Loader {
                            id: contentLoader
                            objectName: "content"
                            // The width the content gave itself when it was made (-1: it follows its
                            // implicit width), and the width it asks for now.
                            property real declaredWidth: -1
                            readonly property real naturalWidth: !item ? 0
                                : declaredWidth >= 0 ? declaredWidth : (item as Item).implicitWidth
                            readonly property bool fills: item !== null && item.Layout.fillWidth
                            anchors.horizontalCenter: parent.horizontalCenter
                            sourceComponent: root.content
                            onLoaded: declaredWidth = (item as Item).width !== (item as Item).implicitWidth ? (item as Item).width : -1

                            Binding {
                                target: contentLoader.item
                                property: "width"
                                value: area.width
                                when: contentLoader.item !== null
                                      && (contentLoader.fills || contentLoader.naturalWidth > area.width)
                            }
                        }
                    }
                }
                Item {
                    implicitHeight: root.divided ? 0 : root.contentSpacing
                    visible: !root.divided
                }
                LineDivider {
                    objectName: "rule"
                    visible: root.divided
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: root.dividerColor
                }

                // One button, or two side by side with a bar between them when divided.
                RowLayout {
                    id: buttonRow
                    objectName: "buttonRow"
                    readonly property bool halves: root.horizontalButtons && first.fills && second.fills
                    readonly property real half: Math.max(first.implicitWidth, second.implicitWidth)
                    visible: !root.twoButtons || root.horizontalButtons
                    Layout.fillWidth: first.fills || (second.visible && second.fills)
                    Layout.alignment: Qt.AlignHCenter
                    spacing: root.twoButtons ? root.buttonSpacing : 0
                    PopupButton {
                        id: first
                        objectName: "leftButton"
                        // Two labels that fill share the row in halves, not in proportion to their texts.
                        Layout.preferredWidth: buttonRow.halves ? buttonRow.half : -1
                        label: !root.twoButtons || root.horizontalButtons ? root.leftButtonLabel : null
                        onClicked: root.click(false)
                    }
                    Rectangle {
                        objectName: "bar"
                        visible: root.divided && root.horizontalButtons
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: root.divided && root.twoButtons ? root.dividerHeight : 0
                        color: root.dividerColor
                    }
                    PopupButton {
                        id: second
                        objectName: "rightButton"
                        Layout.preferredWidth: buttonRow.halves ? buttonRow.half : -1
                        visible: root.horizontalButtons
                        label: root.horizontalButtons ? root.rightButtonLabel : null
                        onClicked: root.click(true)
                    }
                }
                // Two buttons stacked, with a rule between them when divided.
                ColumnLayout {
                    objectName: "buttonColumn"
                    visible: root.twoButtons && !root.horizontalButtons
                    Layout.fillWidth: true
                    spacing: root.twoButtons ? root.buttonSpacing : 0
                    PopupButton {
                        objectName: "upperButton"
                        label: root.twoButtons && !root.horizontalButtons ? root.leftButtonLabel : null
                        onClicked: root.click(false)
                    }
                    LineDivider {
                        objectName: "buttonRule"
                        visible: root.divided
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: root.dividerColor
                    }
                    PopupButton {
                        objectName: "lowerButton"
                        label: root.twoButtons && !root.horizontalButtons ? root.rightButtonLabel : null
                        onClicked: root.click(true)
                    }
                }
            }
        }

        Loader {
            id: headerLoader
            objectName: "header"
            active: root.header !== null
            sourceComponent: root.header
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
        }
    }
}
