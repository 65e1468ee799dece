import QtQuick
import QtTest
import QtQuick.Layouts
import Design

Rectangle {
    id: root
    width: 700
    height: 520
    color: "white"

    readonly property fontData titleFont: Fonts.fontData("SUIT-Bold", 16, 24, 0)

    ShadowData { id: shadow; color: "black"; radius: 8; x: 0; y: 6 }
    ShadowData { id: clearShadow; color: "transparent"; radius: 8; x: 0; y: 6 }
    // Labels that fill their width, red so that the corners show whether the card clips them.
    Component { id: left; Rectangle { objectName: "leftLabel"; implicitWidth: 60; implicitHeight: 40; color: "#FF0000"; Layout.fillWidth: true } }
    Component { id: right; Rectangle { objectName: "rightLabel"; implicitWidth: 60; implicitHeight: 40; color: "#0000FF"; Layout.fillWidth: true } }
    Component { id: small; Rectangle { implicitWidth: 50; implicitHeight: 30; color: "#00FF00" } }
    Component { id: body; Rectangle { implicitWidth: 100; implicitHeight: 50; color: "#CCCCCC" } }
    Component { id: badge; Rectangle { width: 40; height: 40; color: "#00AA00" } }

    DivideTwoPopupData {
        id: divideRow
        dividerColor: "#000000"; dividerHeight: 20; buttonSpacing: 0; buttonAlignment: ButtonAlignment.Horizontal
        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 10; cornerRadius: 16
        title: "제목"; titleColor: "black"; titlePadding: 6; font: root.titleFont; shadow: shadow
    }
    DivideTwoPopupData {
        id: divideColumn
        dividerColor: "#000000"; dividerHeight: 20; buttonSpacing: 4; buttonAlignment: ButtonAlignment.Vertical
        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 10; cornerRadius: 16; shadow: clearShadow
    }
    BasicTwoPopupData {
        id: basicRow
        buttonSpacing: 0; buttonAlignment: ButtonAlignment.Horizontal; backgroundColor: "white"
        horizontalPadding: 12; verticalPadding: 8; contentSpacing: 10; cornerRadius: 12; shadow: clearShadow
    }
    BasicOnePopupData {
        id: basicOne
        backgroundColor: "white"; horizontalPadding: 12; verticalPadding: 8; contentSpacing: 0; cornerRadius: 12
        title: "제목"; font: Fonts.none(); shadow: clearShadow
    }
    HeaderOnePopupData {
        id: headerData
        backgroundColor: "white"; horizontalPadding: 12; verticalPadding: 8; contentSpacing: 10; cornerRadius: 12
        headerAlignment: Qt.AlignTop; shadow: clearShadow
    }
    HeaderTwoPopupData {
        id: headerTwoData
        buttonSpacing: 0; buttonAlignment: ButtonAlignment.Vertical; backgroundColor: "white"
        horizontalPadding: 12; verticalPadding: 8; contentSpacing: 10; cornerRadius: 12
        headerAlignment: Qt.AlignVCenter; shadow: clearShadow
    }

    DivideTwoPopup { id: dRow; x: 20; y: 20; width: 200; record: divideRow; content: body; leftButtonLabel: left; rightButtonLabel: right }
    DivideTwoPopup { id: dColumn; x: 260; y: 20; width: 200; record: divideColumn; content: body; leftButtonLabel: left; rightButtonLabel: right }
    BasicTwoPopup { id: bRow; x: 480; y: 20; width: 200; record: basicRow; content: body; leftButtonLabel: left; rightButtonLabel: right }
    DivideOnePopup { id: dOne; x: 20; y: 260; width: 200; record: DivideOnePopupData { backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 10; cornerRadius: 16; shadow: clearShadow }
        content: body; buttonLabel: small }
    BasicOnePopup { id: bOne; x: 260; y: 260; width: 200; record: basicOne; content: body; buttonLabel: left }
    HeaderOnePopup { id: hOne; x: 480; y: 260; width: 200; record: headerData; header: badge; content: body; buttonLabel: left }
    HeaderTwoPopup { id: hTwo; x: 480; y: 400; width: 200; record: headerTwoData; header: badge; content: body; leftButtonLabel: left; rightButtonLabel: right }

    SignalSpy { id: clicks; signalName: "click" }

    TestCase {
        name: "Popups"
        when: windowShown

        function init() { clicks.clear() }

        function pixel(image, item, x, y) {
            const at = item.mapToItem(root, x, y)
            return image.pixel(Math.floor(at.x), Math.floor(at.y))
        }
        function isColor(p, c) { return Qt.colorEqual(Qt.rgba(p.r, p.g, p.b, 1), c) }

        function test_twoButtonsReportTheirSide_data() {
            return [
                { tag: "divided side by side", popup: "dRow", first: "leftButton", second: "rightButton" },
                { tag: "divided stacked", popup: "dColumn", first: "upperButton", second: "lowerButton" },
                { tag: "basic side by side", popup: "bRow", first: "leftButton", second: "rightButton" },
                { tag: "header stacked", popup: "hTwo", first: "upperButton", second: "lowerButton" },
            ]
        }
        function test_twoButtonsReportTheirSide(data) {
            const popup = { dRow: dRow, dColumn: dColumn, bRow: bRow, hTwo: hTwo }[data.popup]
            clicks.target = popup
            mouseClick(findChild(popup, data.first))
            mouseClick(findChild(popup, data.second))
            mouseClick(findChild(popup, data.second))
            compare(clicks.count, 3)
            compare(clicks.signalArguments.map(a => a[0]), [false, true, true])
        }

        function test_oneButtonCallsOncePerTap() {
            clicks.target = dOne
            mouseClick(findChild(dOne, "leftButton"))
            mouseClick(findChild(dOne, "leftButton"))
            compare(clicks.count, 2)
            verify(dOne.visible)
        }

        function test_dividedGeometry() {
            // Title 24 + 6, content 50, inside 10 above and below; the rule and the buttons reach the edges.
            const rule = findChild(dRow, "rule")
            compare(rule.height, 1)
            compare(rule.width, 200)
            compare(rule.mapToItem(dRow, 0, 0).y, 10 + 24 + 6 + 50 + 10)
            const l = findChild(dRow, "leftButton"), r = findChild(dRow, "rightButton"), bar = findChild(dRow, "bar")
            compare(l.mapToItem(dRow, 0, 0).x, 0)
            compare(r.mapToItem(dRow, 0, 0).x + r.width, 200)
            compare(bar.width, 1)
            compare(bar.height, 20)
            compare(l.width + bar.width + r.width, 200)
            compare(dRow.height, 10 + 30 + 50 + 10 + 1 + 40)
            // Stacked: a 1 px rule between the buttons, spacing on both sides of it; no bar.
            const upper = findChild(dColumn, "upperButton"), lower = findChild(dColumn, "lowerButton")
            compare(upper.width, 200)
            compare(lower.mapToItem(dColumn, 0, 0).y - (upper.mapToItem(dColumn, 0, 0).y + upper.height), 4 + 1 + 4)
            compare(dColumn.height, 10 + 50 + 10 + 1 + 40 + 9 + 40)
        }

        function test_plainGeometry() {
            // Everything inset; contentSpacing under the content; a title without a font takes no space.
            const l = findChild(bRow, "leftButton"), r = findChild(bRow, "rightButton")
            compare(l.mapToItem(bRow, 0, 0).x, 12)
            compare(r.mapToItem(bRow, 0, 0).x + r.width, 200 - 12)
            compare(l.mapToItem(bRow, 0, 0).y, 8 + 50 + 10)
            compare(bRow.height, 8 + 50 + 10 + 40 + 8)
            verify(!findChild(bOne, "title").visible)
            compare(bOne.height, 8 + 50 + 40 + 8)
        }

        function test_oneButtonCentred() {
            const b = findChild(dOne, "leftButton")
            compare(b.width, 50)
            compare(b.mapToItem(dOne, 0, 0).x, 75)
        }

        function test_headerRaise_data() {
            return [
                { tag: "top", alignment: Qt.AlignTop, raise: 40 },
                { tag: "center", alignment: Qt.AlignVCenter, raise: 20 },
                { tag: "bottom", alignment: Qt.AlignBottom, raise: 0 },
                { tag: "baseline", alignment: Qt.AlignBaseline, raise: 0 },
            ]
        }
        function test_headerRaise(data) {
            headerData.headerAlignment = data.alignment
            const card = findChild(hOne, "card"), header = findChild(hOne, "header")
            compare(card.height, 8 + 50 + 10 + 40 + 8)
            compare(hOne.height, card.height + data.raise)
            compare(card.mapToItem(hOne, 0, 0).y, data.raise)
            compare(header.mapToItem(hOne, 0, 0).y, 0)
            compare(header.mapToItem(hOne, 0, 0).x, 80)
            headerData.headerAlignment = Qt.AlignTop
        }

        function test_cardClipsButtonsAtItsCorners() {
            waitForRendering(root)
            const image = grabImage(root)
            // The red and blue labels fill the bottom corners, yet the rounded card cuts them.
            const h = dRow.height
            verify(!isColor(pixel(image, dRow, 1, h - 1), "#FF0000"), "bottom left corner cut")
            verify(!isColor(pixel(image, dRow, 198, h - 1), "#0000FF"), "bottom right corner cut")
            verify(isColor(pixel(image, dRow, 20, h - 2), "#FF0000"))
            verify(isColor(pixel(image, dRow, 180, h - 2), "#0000FF"))
            verify(isColor(pixel(image, dRow, 16, h - 16), "#FF0000"))
            // The bar between them, 1 px wide and 20 tall, centred on the button row.
            const bar = findChild(dRow, "bar")
            verify(isColor(pixel(image, bar, 0, 10), "black"))
        }

        function test_shadowFallsBelowTheCard() {
            waitForRendering(root)
            const image = grabImage(root)
            // Black shadow, blur 8, 6 px down: dark under the bottom edge, nothing far away or above the top.
            const below = pixel(image, dRow, 100, dRow.height + 3)
            verify(below.r < 0.8, "shadow under the card: " + below.r)
            const farther = pixel(image, dRow, 100, dRow.height + 4)
            verify(farther.r >= below.r)
            verify(isColor(pixel(image, dRow, 100, dRow.height + 30), "white"))
            const above = pixel(image, dRow, 100, -3)
            verify(above.r > below.r, "the shadow is offset downwards")
            // A clear shadow colour draws nothing.
            verify(isColor(pixel(image, dColumn, 100, dColumn.height + 3), "white"))
        }
    }
}
