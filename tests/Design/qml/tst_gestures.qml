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

    // A measured item two levels down, as a field inside a screen's column is.
    Item {
        id: outer
        y: 260
        width: 100
        height: 40
        Item {
            id: middle
            x: 5
            Rectangle {
                id: probe
                x: 10
                y: 4
                width: 30
                height: 20
                FrameReader { id: nested }
            }
        }
    }
    Item { id: elsewhere; x: 200; y: 250 }
    SignalSpy { id: nestedFrames; target: nested; signalName: "frameRead" }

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

        function test_frameFollowsAncestorsAndReparenting() {
            tryVerify(function() { return nestedFrames.count >= 1 }, 1000)
            const last = function() { return nestedFrames.signalArguments[nestedFrames.count - 1][0] }
            compare(last(), Qt.rect(15, 264, 30, 20))
            let seen = nestedFrames.count
            outer.x = 90
            compare(nestedFrames.count, seen + 1)
            compare(last(), Qt.rect(105, 264, 30, 20))
            middle.y = 6
            compare(last(), Qt.rect(105, 270, 30, 20))
            // Moving to another parent reports the new place, and that parent's moves are followed.
            probe.parent = elsewhere
            compare(last(), Qt.rect(210, 254, 30, 20))
            seen = nestedFrames.count
            outer.x = 0
            compare(nestedFrames.count, seen, "the old ancestors no longer move it")
            elsewhere.y = 200
            compare(last(), Qt.rect(210, 204, 30, 20))
            probe.parent = middle
            elsewhere.y = 250
            middle.y = 0
            compare(last(), Qt.rect(15, 264, 30, 20))
        }
    }
}
