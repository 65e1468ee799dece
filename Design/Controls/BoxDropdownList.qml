import QtQuick
import QtQuick.Controls.Basic as Basic
import Design

// The open list of a drop-down: bordered, scrolling, at most maxHeight high and top-aligned in that height.
// Each row shows the look its state asks for: enable, hover under the pointer, select for the selected row
// (also right after it was tapped, until the pointer leaves and comes back), selectHover for the selected
// row under the pointer. The owner's `indexSelect` (-1 for none) says which row is selected; the list never
// writes it. A tap shows the row as selected, resets every other row, asks the owner to select it
// (indexSelectRequested) and then emits `tapped`. The list neither opens nor closes itself.
Item {
    id: root

    property int indexSelect: -1
    property var list: []
    required property BoxDropdownListData record
    property real maxHeight: Infinity

    // The look each row shows now, one per entry of `list`.
    readonly property var styleList: looks.value

    signal indexSelectRequested(int indexSelect)
    signal tapped(int index)

    QtObject {
        id: looks
        property var value: []
    }

    function allEnabled() {
        const looks = []
        for (let i = 0; i < list.length; ++i)
            looks.push(record.enable)
        return looks
    }

    function restyle(index, look) {
        const next = styleList.slice()
        next[index] = look
        looks.value = next
    }

    function appear() {
        const next = allEnabled()
        if (indexSelect >= 0 && indexSelect < next.length)
            next[indexSelect] = record.select
        looks.value = next
    }

    function tap(index) {
        const next = allEnabled()
        next[index] = record.select
        looks.value = next
        indexSelectRequested(index)
        tapped(index)
    }

    readonly property real contentHeight: rows.implicitHeight + 2 * record.verticalPadding

    implicitWidth: rows.implicitWidth + 2 * record.horizontalPadding
    implicitHeight: isFinite(maxHeight) ? maxHeight : contentHeight

    Rectangle {
        id: frame
        objectName: "frame"
        width: root.width
        height: Math.min(root.contentHeight, root.height)
        color: root.record.backgroundColor
        radius: root.record.cornerRadius
        // Rows are clipped to the rounded frame by the Flickable's rectangle; the row corners do the rest.
        onVisibleChanged: if (visible) root.appear()
        Component.onCompleted: root.appear()

        Flickable {
            id: flick
            objectName: "scroll"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: root.contentHeight
            boundsBehavior: Flickable.StopAtBounds
            // The bar runs along the straight part of the right edge, inside the outline: laid by the
            // Flickable, it ran from corner to corner over the border.
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "scrollBar"
                parent: frame
                x: frame.width - width - root.record.outlineWidth
                y: root.record.cornerRadius
                height: Math.max(0, frame.height - 2 * root.record.cornerRadius)
                policy: flick.contentHeight > flick.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AsNeeded
            }

            Column {
                id: rows
                x: root.record.horizontalPadding
                y: root.record.verticalPadding
                width: flick.width - 2 * root.record.horizontalPadding
                spacing: root.record.spacing

                // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
                // qmllint disable unqualified
                Repeater {
                    model: root.list.length
                    BoxDropdownItem {
                        required property int index
                        objectName: "row" + index
                        Accessible.role: Accessible.ListItem
                        Accessible.name: text
                        width: rows.width
                        text: root.list[index]
                        record: root.styleList[index] ?? root.record.enable

                        HoverHandler {
                            onHoveredChanged: root.restyle(parent.index, hovered
                                ? (root.indexSelect === parent.index ? root.record.selectHover : root.record.hover)
                                : (root.indexSelect === parent.index ? root.record.select : root.record.enable))
                        }
                        TapHandler { onTapped: root.tap(parent.index) }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    Rectangle {
        objectName: "outline"
        visible: root.record.outlineWidth > 0
        x: -root.record.outlineWidth / 2
        y: -root.record.outlineWidth / 2
        width: frame.width + root.record.outlineWidth
        height: frame.height + root.record.outlineWidth
        radius: root.record.cornerRadius > 0 ? root.record.cornerRadius + root.record.outlineWidth / 2 : 0
        color: "transparent"
        border.width: root.record.outlineWidth
        border.color: root.record.outlineColor
    }
}
