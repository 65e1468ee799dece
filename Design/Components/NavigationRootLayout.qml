import QtQuick
import QtQuick.Controls

// A navigation stack driven by a path the owner keeps: its root is the content, centred on a layer of
// backgroundColor; each entry of `path` is shown above it as a screen built by `destination`, which gets
// the entry as `value`. The path must tell when it changes, so it is one of:
//  - a list property of the owner with a change signal (a C++ manager's QVariantList, or a QML property the
//    owner replaces: `path = path.concat(entry)`); pushing into a plain array in place tells nobody;
//  - a ListModel or another item model, whose entries are the role `value` (else `modelData`, else
//    `display`); appending a row pushes a screen, removing rows pops them.
// Screens that still match the start of the new path stay as they are. A desktop window has no safe-area
// insets, so the colour fills the window whatever isFullBackground says.
Item {
    id: root

    property var path: []
    property color backgroundColor: "transparent"
    property bool isFullBackground: true
    property Component content
    property Component destination
    readonly property alias stack: stack
    // The entries of the path as last read, in order.
    readonly property var entries: reader.entries

    // Reads the path and brings the stack in line with it; changes of one turn of the event loop are read
    // together, so replacing the whole path keeps the screens it still starts with.
    function sync() {
        const wanted = []
        for (let i = 0; i < reader.count; ++i) {
            const entry = reader.objectAt(i)
            if (entry)
                wanted.push(entry.value)
        }
        reader.entries = wanted
        // Keep the screens that match the start of the path; pop the rest, then push what is new.
        let keep = 0
        while (keep < wanted.length && keep + 1 < stack.depth && stack.get(keep + 1).value === wanted[keep])
            ++keep
        if (stack.depth > keep + 1)
            stack.pop(stack.get(keep))
        for (let i = keep; i < wanted.length; ++i)
            stack.push(root.destination, { value: wanted[i] })
    }

    // Follows the path through an instantiator, which reads arrays and item models alike.
    Instantiator {
        id: reader
        property var entries: []
        model: root.path
        // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
        // qmllint disable unqualified
        delegate: QtObject {
            required property var model
            readonly property var value: model.value !== undefined ? model.value
                : model.modelData !== undefined ? model.modelData : model.display
            // Qt 6.4's qmllint takes Qt.callLater for a property rather than a method.
            onValueChanged: Qt.callLater(root.sync) // qmllint disable type
        }
        // qmllint enable unqualified
        onObjectAdded: Qt.callLater(root.sync) // qmllint disable type
        onObjectRemoved: Qt.callLater(root.sync) // qmllint disable type
        onModelChanged: Qt.callLater(root.sync) // qmllint disable type
    }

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
