import QtQuick
import QtQuick.Layouts
import Design

// The popup card every popup of the module is made of: an optional title over the caller's content, one or
// two buttons, a rounded card and a drop shadow. Divided cards inset only the title and content and put a
// 1 px rule and full-width buttons below; plain cards inset everything and keep contentSpacing between the
// content and the buttons. A header, when given, sits on the card's top edge, raised by its full height
// (Qt.AlignTop), half of it (Qt.AlignVCenter) or not at all, and the popup grows at the top by as much.
// The popup only reports taps: click(false) for the single, left or upper button, click(true) for the right
// or lower one.
Item {
    id: root

    property QtObject record
    property bool divided: false
    property bool twoButtons: false
    property Component content
    property Component leftButtonLabel
    property Component rightButtonLabel
    property Component header: null

    readonly property real horizontalPadding: record ? record.horizontalPadding : 0
    readonly property real verticalPadding: record ? record.verticalPadding : 0
    readonly property real contentSpacing: record && !divided ? record.contentSpacing : 0
    readonly property real buttonSpacing: record && twoButtons ? record.buttonSpacing : 0
    readonly property bool horizontalButtons: twoButtons && record !== null
                                              && record.buttonAlignment === ButtonAlignment.Horizontal
    readonly property color dividerColor: record && divided ? record.dividerColor : "transparent"
    readonly property real headerHeight: headerLoader.item ? headerLoader.item.height : 0
    // The header's displacement: 0 or negative.
    readonly property real offset: {
        if (!header || !record)
            return 0
        if (record.headerAlignment === Qt.AlignTop)
            return -headerHeight
        if (record.headerAlignment === Qt.AlignVCenter)
            return -0.5 * headerHeight
        return 0
    }
    readonly property Item card: card

    signal click(bool right)

    implicitWidth: Math.max(stack.implicitWidth + (divided ? 0 : 2 * horizontalPadding),
                            headerLoader.item ? headerLoader.item.implicitWidth : 0)
    implicitHeight: card.height - offset

    // The card's outline casts the shadow, together with the header's silhouette when there is one.
    DropShadow {
        objectName: "shadow"
        readonly property QtObject data_: root.record ? root.record.shadow : null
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
        source: headerLoader.item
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

            Rectangle {
                anchors.fill: parent
                color: root.record ? root.record.backgroundColor : "transparent"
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
                    implicitWidth: area.implicitWidth + (root.divided ? 2 * root.horizontalPadding : 0)
                    implicitHeight: area.implicitHeight + (root.divided ? 2 * root.verticalPadding : 0)
                    Column {
                        id: area
                        x: root.divided ? root.horizontalPadding : 0
                        y: root.divided ? root.verticalPadding : 0
                        width: parent.width - 2 * x
                        PopupTitle {
                            record: root.record
                            width: parent.width
                        }
                        Loader {
                            objectName: "content"
                            anchors.horizontalCenter: parent.horizontalCenter
                            sourceComponent: root.content
                        }
                    }
                }
                Item {
                    implicitHeight: root.contentSpacing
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
                    objectName: "buttonRow"
                    visible: !root.twoButtons || root.horizontalButtons
                    Layout.fillWidth: first.fills || (second.visible && second.fills)
                    Layout.alignment: Qt.AlignHCenter
                    spacing: root.buttonSpacing
                    PopupButton {
                        id: first
                        objectName: "leftButton"
                        label: !root.twoButtons || root.horizontalButtons ? root.leftButtonLabel : null
                        onClicked: root.click(false)
                    }
                    Rectangle {
                        objectName: "bar"
                        visible: root.divided && root.horizontalButtons
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: root.record && root.divided && root.twoButtons ? root.record.dividerHeight : 0
                        color: root.dividerColor
                    }
                    PopupButton {
                        id: second
                        objectName: "rightButton"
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
                    spacing: root.buttonSpacing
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
