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
    Component { id: leftLabel; Rectangle { objectName: "leftLabel"; implicitWidth: 60; implicitHeight: 40; color: "#FF0000"; Layout.fillWidth: true } }
    Component { id: rightLabel; Rectangle { objectName: "rightLabel"; implicitWidth: 60; implicitHeight: 40; color: "#0000FF"; Layout.fillWidth: true } }
    Component { id: wideLabel; Rectangle { implicitWidth: 150; implicitHeight: 40; Layout.fillWidth: true } }
    Component { id: narrowLabel; Rectangle { implicitWidth: 30; implicitHeight: 40; Layout.fillWidth: true } }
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
        headerAlignment: VerticalAlignment.Top; shadow: clearShadow
    }
    HeaderTwoPopupData {
        id: headerTwoData
        buttonSpacing: 0; buttonAlignment: ButtonAlignment.Vertical; backgroundColor: "white"
        horizontalPadding: 12; verticalPadding: 8; contentSpacing: 10; cornerRadius: 12
        headerAlignment: VerticalAlignment.Center; shadow: clearShadow
    }

    DivideTwoPopup { id: dRow; x: 20; y: 20; width: 200; record: divideRow; content: body; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel }
    DivideTwoPopup { id: dUneven; x: 20; y: 700; width: 200; record: divideRow; content: body; leftButtonLabel: wideLabel; rightButtonLabel: narrowLabel }
    DivideTwoPopup { id: dColumn; x: 260; y: 20; width: 200; record: divideColumn; content: body; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel }
    BasicTwoPopup { id: bRow; x: 480; y: 20; width: 200; record: basicRow; content: body; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel }
    DivideOnePopup { id: dOne; x: 20; y: 260; width: 200; record: DivideOnePopupData { backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 10; cornerRadius: 16; shadow: clearShadow }
        content: body; buttonLabel: small }
    BasicOnePopup { id: bOne; x: 260; y: 260; width: 200; record: basicOne; content: body; buttonLabel: leftLabel }
    HeaderOnePopup { id: hOne; x: 480; y: 260; width: 200; record: headerData; header: badge; content: body; buttonLabel: leftLabel }
    HeaderTwoPopup { id: hTwo; x: 480; y: 400; width: 200; record: headerTwoData; header: badge; content: body; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel }

    readonly property fontData bodyFont: Fonts.fontData("SUIT-Medium", 14, 20, -0.5)
    Component {
        id: longMessage
        CustomText {
            objectName: "message"; style: root.bodyFont; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
            text: "현재 다른 기기에서 이 회선을 사용하고 있습니다. 연결을 계속하면 다른 기기의 연결이 끊어집니다. 계속할까요?"
        }
    }
    Component { id: shortMessage; CustomText { objectName: "message"; style: root.bodyFont; text: "확인" } }
    Component {
        id: fixedMessage
        CustomText { objectName: "message"; width: 300; style: root.bodyFont; wrapMode: Text.Wrap; text: "고정된 너비의 안내 문구" }
    }
    DivideOnePopupData {
        id: divideOne
        dividerColor: "#000000"; backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 10; cornerRadius: 16
        title: "제목"; titleColor: "black"; titlePadding: 6; font: root.titleFont; shadow: clearShadow
    }
    Component { id: divideOneKind; DivideOnePopup { record: divideOne; buttonLabel: leftLabel } }
    Component { id: divideTwoKind; DivideTwoPopup { record: divideRow; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel } }
    Component { id: basicOneKind; BasicOnePopup { record: basicOne; buttonLabel: leftLabel } }
    Component { id: basicTwoKind; BasicTwoPopup { record: basicRow; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel } }
    Component { id: headerOneKind; HeaderOnePopup { record: headerData; header: badge; buttonLabel: leftLabel } }
    Component { id: headerTwoKind; HeaderTwoPopup { record: headerTwoData; header: badge; leftButtonLabel: leftLabel; rightButtonLabel: rightLabel } }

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

        // Labels that fill their half split the row in the middle, however long their texts.
        function test_sideBySideLabelsThatFillSplitInTheMiddle() {
            const l = findChild(dUneven, "leftButton"), r = findChild(dUneven, "rightButton")
            verify(Math.abs(l.width - r.width) <= 1, l.width + " and " + r.width) // whole pixels
            compare(l.width + 1 + r.width, 200)
            compare(r.mapToItem(dUneven, 0, 0).x + r.width, 200)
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
                { tag: "top", alignment: VerticalAlignment.Top, raise: 40 },
                { tag: "center", alignment: VerticalAlignment.Center, raise: 20 },
                { tag: "bottom", alignment: VerticalAlignment.Bottom, raise: 0 },
                { tag: "baseline", alignment: VerticalAlignment.FirstTextBaseline, raise: 0 },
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
            headerData.headerAlignment = VerticalAlignment.Top
        }

        // A long message wraps between the card's paddings, whatever kind of popup carries it; a
        // narrow content keeps its own width and stays centred.
        function test_contentWrapsInsideTheCard_data() {
            return [
                { tag: "DivideOnePopup", kind: divideOneKind, inset: 20 },
                { tag: "DivideTwoPopup", kind: divideTwoKind, inset: 20 },
                { tag: "BasicOnePopup", kind: basicOneKind, inset: 12 },
                { tag: "BasicTwoPopup", kind: basicTwoKind, inset: 12 },
                { tag: "HeaderOnePopup", kind: headerOneKind, inset: 12 },
                { tag: "HeaderTwoPopup", kind: headerTwoKind, inset: 12 },
            ]
        }
        function test_contentWrapsInsideTheCard(data) {
            const popup = createTemporaryObject(data.kind, root, { x: 10, y: 10, width: 256, content: longMessage })
            const message = findChild(popup, "message")
            compare(message.width, 256 - 2 * data.inset)
            compare(message.mapToItem(popup, 0, 0).x, data.inset)
            verify(message.lineCount >= 3, "wrapped to " + message.lineCount + " lines")
            compare(message.height, message.lineCount * 20)
            const card = findChild(popup, "card")
            verify(message.mapToItem(card, 0, message.height).y <= card.height)
            // The button sits below the wrapped text.
            const button = findChild(popup, "leftButton").visible ? findChild(popup, "leftButton")
                                                                   : findChild(popup, "upperButton")
            tryVerify(() => button.mapToItem(popup, 0, 0).y >= message.mapToItem(popup, 0, message.height).y, 1000,
                      "button at " + button.mapToItem(popup, 0, 0).y + ", text ends at "
                      + message.mapToItem(popup, 0, message.height).y)

            popup.content = shortMessage
            const word = findChild(popup, "message")
            verify(word.width < 100, "width " + word.width + " implicit " + word.implicitWidth)
            fuzzyCompare(word.mapToItem(popup, 0, 0).x, (256 - word.width) / 2, 0.5)
            compare(word.lineCount, 1)
        }

        // A content that gave itself a width wider than the card is narrowed to the card.
        function test_fixedWidthContentIsNarrowedToTheCard() {
            const popup = createTemporaryObject(divideOneKind, root, { x: 10, y: 10, width: 256, content: fixedMessage })
            const message = findChild(popup, "message")
            compare(message.width, 216)
            popup.width = 400
            compare(message.width, 300)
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

            // A hidden card's shadow lets its picture go and is drawn again when the card shows.
            dRow.visible = false
            waitForRendering(root)
            verify(isColor(pixel(grabImage(root), dRow, 100, dRow.height + 3), "white"))
            dRow.visible = true
            waitForRendering(root)
            compare(pixel(grabImage(root), dRow, 100, dRow.height + 3).r, below.r)
        }
    }
}
