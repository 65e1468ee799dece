import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 300
    height: 300
    color: "white"

    Column {
        id: column
        width: 200
        LineDivider { id: line; color: "black" }
        Item { width: 1; height: 10 }
        DashDivider { id: dash; color: "black" }
        Item { width: 1; height: 10 }
        Row {
            height: 40
            VerticalDivider { id: vertical; color: "black"; width: 2 }
        }
        Item { width: 1; height: 10 }
        Row {
            spacing: 10
            RoundedCorner { id: top; width: 60; height: 40; radius: 12; corners: Corner.Top; color: "black" }
            Rectangle {
                width: 60
                height: 40
                color: "white"
                EdgeBorder { id: border; anchors.fill: parent; thickness: 1; edges: [Edge.Bottom]; color: "black" }
            }
        }
    }

    ImageRotateIndicator { id: indicator; x: 250; y: 50; source: "check.png"; size: 30; duration: 1000; speed: 2 }

    TestCase {
        name: "LinesAndShapes"
        when: windowShown

        // Whether the scene is dark at a point given in an item's coordinates.
        function dark(image, item, x, y) {
            const at = item.mapToItem(root, x, y)
            const p = image.pixel(Math.floor(at.x), Math.floor(at.y))
            return p.a > 0.5 && p.r < 0.3
        }

        function test_dividers() {
            compare(line.width, 200)
            compare(line.height, 1)
            const image = grabImage(root)
            verify(dark(image, line, 0, 0) && dark(image, line, 199, 0))

            compare(dash.width, 200)
            for (const x of [0, 3, 8, 11, 192, 195])
                verify(dark(image, dash, x, 0), "dash at " + x)
            for (const x of [4, 7, 12, 15, 196, 199])
                verify(!dark(image, dash, x, 0), "gap at " + x)

            compare(vertical.height, 40)
            compare(vertical.width, 2)
        }

        function test_cornersAndBorders() {
            const image = grabImage(root)
            verify(!dark(image, top, 0, 0), "top left rounded")
            verify(!dark(image, top, 59, 0), "top right rounded")
            verify(dark(image, top, 0, 39), "bottom left sharp")
            verify(dark(image, top, 59, 39), "bottom right sharp")
            verify(dark(image, top, 30, 20))

            verify(dark(image, border, 0, 39) && dark(image, border, 59, 39))
            verify(!dark(image, border, 30, 38))
            verify(!dark(image, border, 0, 0))
        }

        function test_indicatorTurnsAtItsSpeed() {
            compare(indicator.turnDuration, 500)
            tryVerify(function() { return indicator.rotation > 0 }, 1000)
            const before = indicator.rotation
            tryVerify(function() { return indicator.rotation !== before }, 1000)
        }
    }
}
