import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 200
    height: 300

    property bool marker: false

    Component {
        id: viewComponent
        ScrollUpScrollView {
            width: 200
            height: 300
            onIsShowScrollUpChanged: root.marker = isShowScrollUp
            content: Component {
                Column {
                    property Item proxy
                    Repeater {
                        model: 40
                        Rectangle { width: 200; height: 50; color: index % 2 ? "#EEE" : "#CCC" }
                    }
                }
            }
        }
    }

    TestCase {
        name: "ScrollUpScrollView"
        when: windowShown

        property var view

        function init() {
            root.marker = false
            view = createTemporaryObject(viewComponent, root)
        }

        function test_threshold_data() {
            return [
                { tag: "at rest", y: 0, shown: false },
                { tag: "exactly 300", y: 300, shown: false },
                { tag: "301", y: 301, shown: true },
            ]
        }
        function test_threshold(data) {
            view.scrollTo(data.y)
            compare(view.isShowScrollUp, data.shown)
            compare(view.hideTimer.running, data.shown)
        }

        function test_hidesAfterTheDelayFromTheLastChange() {
            view.scrollTo(400)
            compare(view.hideTimer.interval, 2000)
            verify(view.hideTimer.running)
            // Scrolling on restarts the delay; the timer firing turns the marker off.
            view.hideTimer.stop()
            view.scrollTo(500)
            verify(view.hideTimer.running)
            compare(root.marker, true)
            view.hideTimer.triggered()
            compare(view.isShowScrollUp, false)
            compare(root.marker, false)
        }

        function test_backWithinThresholdHidesAtOnce() {
            view.hideDelay = 50
            view.scrollTo(800)
            compare(view.isShowScrollUp, true)
            view.scrollTo(100)
            compare(view.isShowScrollUp, false)
            verify(!view.hideTimer.running)
            wait(100)
            compare(view.isShowScrollUp, false)
        }

        function test_realScrollByWheel() {
            mouseWheel(view, 100, 150, 0, -120 * 10)
            tryVerify(function() { return view.contentY > 300 }, 3000)
            tryCompare(view, "isShowScrollUp", true)
        }

        function test_goingAwayClearsTheMarker() {
            view.scrollTo(800)
            compare(root.marker, true)
            view.destroy()
            wait(0)
            compare(root.marker, false)
        }

        function test_proxyGiven() {
            const column = view.contentItem.children[0].item
            compare(column.proxy, view)
        }
    }
}
