import QtQuick

// Hands the window that shows it to `windowFound`, once, on the next turn of the event loop (after the
// current layout pass). An item that is in no window by then is never reported.
Item {
    id: root

    signal windowFound(var window)

    Component.onCompleted: Qt.callLater(function() {
        if (root.Window.window)
            root.windowFound(root.Window.window)
    })
}
