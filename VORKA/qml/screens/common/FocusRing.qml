import QtQuick
import QtQuick.Templates as T
import VORKA.Theme

// Follows the window's keyboard focus: a primary outline around a control focused from the keyboard.
Rectangle {
    id: root

    readonly property Item target: Window.activeFocusItem
    readonly property bool shown: target !== null && (target as T.Control)?.visualFocus === true && target.visible
    readonly property rect area: shown ? target.mapToItem(parent, 0, 0, target.width, target.height)
                                       : Qt.rect(0, 0, 0, 0)

    visible: shown
    x: area.x - 3
    y: area.y - 3
    width: area.width + 6
    height: area.height + 6
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Theme.primaryMain
    z: 1000
}
