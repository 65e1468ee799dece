import QtQuick
import QtQuick.Layouts

// A dashed rule: 4 px dashes, 4 px gaps, its line centred at y = 0.5 whatever its thickness.
Item {
    id: root

    property color color: "black"

    implicitHeight: 1
    width: parent ? parent.width : 0
    Layout.fillWidth: true

    Repeater {
        model: Math.max(0, Math.ceil(root.width / 8))
        // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
        // qmllint disable unqualified
        Rectangle {
            required property int index
            x: index * 8
            y: 0.5 - root.height / 2
            width: Math.min(4, root.width - x)
            height: root.height
            color: root.color
        }
        // qmllint enable unqualified
    }
}
