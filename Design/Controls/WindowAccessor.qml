import QtQuick

// Hands the window that shows it to `windowFound`, once, on the next turn of the event loop (after the
// current layout pass). An item that is in no window by then is never reported.
Item {
    id: root

    signal windowFound(var window)

    // Qt 6.4's qmllint takes Qt.callLater for a property rather than a method.
    Component.onCompleted: Qt.callLater(function() { // qmllint disable type
        if (root.Window.window)
            root.windowFound(root.Window.window)
    })
}
