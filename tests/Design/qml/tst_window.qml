import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 100
    height: 100

    Window {
        id: appWindow
        width: 500
        height: 400
        visible: true
        flags: Qt.Window | Qt.WindowMaximizeButtonHint | Qt.WindowMinimizeButtonHint | Qt.WindowCloseButtonHint
    }

    Component {
        id: sizedScreen
        Item {
            anchors.fill: parent
            WindowSize { }
        }
    }

    Component {
        id: accessor
        WindowAccessor { }
    }

    SignalSpy { id: found; signalName: "windowFound" }
    SignalSpy { id: witnessed; signalName: "windowFound" }

    TestCase {
        name: "Window"
        when: windowShown

        function test_screenFixesItsWindowsSizeOnTheNextTurn() {
            const screen = sizedScreen.createObject(appWindow.contentItem)
            compare(appWindow.width, 500, "not before the next turn of the event loop")
            tryCompare(appWindow, "width", 860)
            compare(appWindow.height, 612)
            compare(appWindow.minimumWidth, 860)
            compare(appWindow.maximumWidth, 860)
            compare(appWindow.minimumHeight, 612)
            compare(appWindow.maximumHeight, 612)
            verify(!(appWindow.flags & Qt.WindowMaximizeButtonHint))
            verify(!(appWindow.flags & Qt.WindowFullscreenButtonHint))
            verify(appWindow.flags & Qt.WindowMinimizeButtonHint)
            verify(appWindow.flags & Qt.WindowCloseButtonHint)
            appWindow.visibility = Window.FullScreen
            tryCompare(appWindow, "visibility", Window.Windowed)
            screen.destroy()
        }

        function test_accessorOutsideAnyWindowNeverCalls() {
            const inside = accessor.createObject(appWindow.contentItem)
            found.target = inside
            tryCompare(found, "count", 1)
            compare(found.signalArguments[0][0], appWindow)
            inside.destroy()

            found.clear()
            const outside = accessor.createObject(null)
            found.target = outside
            // One made after it in a window reports on the same turn, so by then the outside one
            // would have called.
            const witness = accessor.createObject(appWindow.contentItem)
            witnessed.target = witness
            tryCompare(witnessed, "count", 1)
            compare(found.count, 0)
            outside.destroy()
            witness.destroy()
        }
    }
}
