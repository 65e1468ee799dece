import QtQuick

// Reports the frame of an item (its parent by default) in another item's coordinates (the scene's when none):
// on every change of the item's geometry, and once 100 ms after it appears even when nothing moved.
Item {
    id: root

    property Item target: parent
    property Item space: null

    signal frameRead(rect frame)

    function frame() {
        if (!target)
            return Qt.rect(0, 0, 0, 0)
        const origin = target.mapToItem(space, 0, 0)
        return Qt.rect(origin.x, origin.y, target.width, target.height)
    }

    Connections {
        target: root.target
        function onXChanged() { root.frameRead(root.frame()) }
        function onYChanged() { root.frameRead(root.frame()) }
        function onWidthChanged() { root.frameRead(root.frame()) }
        function onHeightChanged() { root.frameRead(root.frame()) }
    }

    Timer {
        interval: 100
        running: true
        onTriggered: root.frameRead(root.frame())
    }
}
