import QtQuick
import QtQuick.Controls

// A navigation stack driven by a path the caller owns: its root is the content, centred on a layer of
// backgroundColor; each entry of `path` is shown above it as a screen built by `destination` (which gets
// the entry as `value`). Appending to the path pushes a screen, removing entries pops them. A desktop
// window has no safe-area insets, so the colour fills the window whatever isFullBackground says.
Item {
    id: root

    property var path: []
    property color backgroundColor: "transparent"
    property bool isFullBackground: true
    property Component content
    property Component destination
    readonly property alias stack: stack

    function sync() {
        const wanted = root.path ? root.path.length : 0
        // Pop what no longer matches, then push what is new.
        let keep = 0
        while (keep < wanted && keep + 1 < stack.depth && stack.get(keep + 1).value === root.path[keep])
            ++keep
        if (stack.depth > keep + 1)
            stack.pop(stack.get(keep))
        for (let i = keep; i < wanted; ++i)
            stack.push(root.destination, { value: root.path[i] })
    }

    onPathChanged: sync()

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {
            objectName: "root"
            Rectangle {
                objectName: "background"
                anchors.fill: parent
                color: root.backgroundColor
            }
            Loader {
                objectName: "content"
                anchors.centerIn: parent
                sourceComponent: root.content
            }
        }
        Component.onCompleted: root.sync()
    }
}
