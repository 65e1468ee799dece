import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 400
    height: 300

    component Face: Rectangle {
        implicitWidth: 100
        implicitHeight: 40
    }

    Column {
        x: 20
        y: 20
        spacing: 20
        BasicButton { id: basic; contentItem: Face { color: "blue" } }
        StatusButton {
            id: noHover
            label: Component { Face { color: "blue" } }
            press: Component { Face { color: "red"; implicitWidth: 160; implicitHeight: 60 } }
        }
        StatusButton {
            id: withHover
            label: Component { Face { color: "blue" } }
            press: Component { Face { color: "red" } }
            hover: Component { Face { color: "green" } }
        }
    }

    SignalSpy { id: clicks; target: basic; signalName: "clicked" }

    TestCase {
        name: "Buttons"
        when: windowShown

        function cleanup() {
            mouseMove(root, 390, 290)
        }

        function test_basicDimsWhilePressed() {
            mousePress(basic)
            tryCompare(basic, "opacity", 0.8)
            mouseRelease(basic)
            tryCompare(basic, "opacity", 1.0)
            compare(clicks.count, 1)
        }

        function test_statusShowsPressViewWithoutChangingSize() {
            mouseMove(noHover)
            compare(noHover.shown, "label")
            mousePress(noHover)
            compare(noHover.shown, "press")
            // No animation: the switch is immediate.
            compare(findChild(noHover, "press").opacity, 1)
            compare(findChild(noHover, "label").opacity, 0)
            compare(noHover.width, 100)
            compare(noHover.height, 40)
            mouseRelease(noHover)
            compare(noHover.shown, "label")
        }

        function test_hoverWinsOverPress() {
            mouseMove(withHover)
            tryCompare(withHover, "hovered", true)
            compare(withHover.shown, "hover")
            mousePress(withHover)
            compare(withHover.shown, "hover")
            mouseRelease(withHover)
            mouseMove(root, 390, 290)
            tryCompare(withHover, "hovered", false)
            compare(withHover.shown, "label")
        }
    }
}
