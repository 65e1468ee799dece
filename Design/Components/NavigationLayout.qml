import QtQuick
import QtQuick.Controls

// A navigation stack of its own whose root is the content, centred in the full area, on backgroundColor
// that reaches every edge. isFullBackground is kept for symmetry with NavigationRootLayout; a desktop
// window has no safe-area insets to leave out.
Item {
    id: root

    property color backgroundColor: "transparent"
    property bool isFullBackground: true
    property Component content
    readonly property alias stack: stack

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: root.backgroundColor
    }
    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {
            Loader {
                objectName: "content"
                anchors.centerIn: parent
                sourceComponent: root.content
            }
        }
    }
}
