import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 400
    height: 300

    Rectangle {
        id: sheet
        x: 50
        y: 50
        width: 300
        height: 200
        color: "#EEE"
        DismissGesture { id: gesture }
        FrameReader { id: reader; space: root }
    }

    SignalSpy { id: dismissals; target: gesture; signalName: "dismissed" }
    SignalSpy { id: frames; target: reader; signalName: "frameRead" }

    TestCase {
        name: "Gestures"
        when: windowShown

        function init() {
            dismissals.clear()
        }

        function test_rightwardDragDismisses_data() {
            return [
                { tag: "101 right", dx: 101, dy: 0, dismissed: 1 },
                { tag: "exactly 100 right", dx: 100, dy: 0, dismissed: 0 },
                { tag: "left", dx: -150, dy: 0, dismissed: 0 },
                { tag: "down", dx: 0, dy: 150, dismissed: 0 },
                { tag: "under the threshold", dx: 8, dy: 0, dismissed: 0 },
            ]
        }

        function test_rightwardDragDismisses(data) {
            mouseDrag(sheet, 20, 100, data.dx, data.dy)
            wait(20)
            compare(dismissals.count, data.dismissed)
        }

        function test_frameReportedAfterAppearingAndOnMove() {
            tryVerify(function() { return frames.count >= 1 }, 1000)
            compare(frames.signalArguments[0][0], Qt.rect(50, 50, 300, 200))
            const seen = frames.count
            sheet.x = 60
            compare(frames.count, seen + 1)
            compare(frames.signalArguments[seen][0], Qt.rect(60, 50, 300, 200))
            sheet.x = 50
        }
    }
}
