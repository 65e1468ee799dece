import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 300
    height: 400
    color: "white"

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)

    BasicBottomSheetItemData {
        id: enableStyle
        textColor: "black"; font: root.body; backgroundColor: "#FFFFFF"; cornerRaius: 0; verticalPadding: 9; horizontalPadding: 8
    }
    BasicBottomSheetItemData {
        id: selectStyle
        textColor: "black"; font: root.body; backgroundColor: "#0000FF"; cornerRaius: 0; verticalPadding: 9; horizontalPadding: 8
    }
    HeaderBottomSheetData {
        id: sheetData
        dimmColor: "#80000000"; backgroundColor: "white"; cornerRadius: 20; horizontalPadding: 10
        topPadding: 10; bottomPadding: 20; headerPadding: 6
    }

    // What lies beneath the sheet.
    MouseArea { id: beneath; anchors.fill: parent }
    SignalSpy { id: beneathClicks; target: beneath; signalName: "clicked" }

    // The owner of the sheet's flag and choice, as a screen is: the sheet asks, the owner writes.
    QtObject {
        id: page
        property bool sheetShown: true
        property int chosen: -1
    }

    HeaderBottomSheet {
        id: sheet
        isShow: page.sheetShown
        indexSelect: page.chosen
        onIsShowRequested: (shown) => page.sheetShown = shown
        onIndexSelectRequested: (index) => page.chosen = index
        animationDuration: 0
        list: ["하나", "둘", "셋"]
        record: sheetData
        enable: enableStyle
        select: selectStyle
        header: Component { Rectangle { objectName: "handle"; width: 40; height: 4; color: "#CCC" } }
        item: Component { BasicBottomSheetItem {} }
    }

    Component {
        id: fixedSheet
        BasicBottomSheet {
            isShow: true
            animationDuration: 0
            list: ["하나"]
            record: sheetData
            enable: enableStyle
            select: selectStyle
            item: Component { BasicBottomSheetItem {} }
        }
    }

    TestCase {
        name: "BottomSheet"
        when: windowShown

        function init() {
            if (sheet.list.length !== 3) {
                sheet.list = ["하나", "둘", "셋"]
                tryCompare(sheet.panel, "height", 160)
            }
            page.chosen = -1
            page.sheetShown = true
            beneathClicks.clear()
        }

        function test_geometry() {
            const panel = sheet.panel
            // Paddings 10 + 20, header 4 + 6, three rows of 22 + 18.
            compare(panel.height, 10 + 4 + 6 + 3 * 40 + 20)
            compare(panel.y, root.height - panel.height)
            const row = findChild(sheet, "row0")
            compare(row.mapToItem(panel, 0, 0).x, 10)
            compare(row.width, 280)
            compare(row.mapToItem(panel, 0, 0).y, 10 + 4 + 6)
            page.sheetShown = false
            compare(panel.y, root.height)
        }

        function test_rowTapSelectsThenCloses() {
            const order = []
            const watch = function() { order.push("index " + page.chosen) }
            const closed = function() { order.push("shown " + page.sheetShown) }
            page.chosenChanged.connect(watch)
            page.sheetShownChanged.connect(closed)
            mouseClick(findChild(sheet, "row2"))
            page.chosenChanged.disconnect(watch)
            page.sheetShownChanged.disconnect(closed)
            compare(order, ["index 2", "shown false"])
            compare(sheet.indexSelect, 2)
            compare(sheet.isShow, false)
        }

        function test_selectedRowStyle() {
            page.chosen = 1
            compare(findChild(sheet, "row1").item.style, selectStyle)
            compare(findChild(sheet, "row0").item.style, enableStyle)
            page.chosen = 7
            compare(findChild(sheet, "row1").item.style, enableStyle)
        }

        // The fault a screen would meet: after the sheet closed itself, the page could not open it again.
        function test_backdropTapClosesAndThePageOpensItAgain() {
            mouseClick(root, 150, 50)
            compare(page.sheetShown, false)
            compare(sheet.isShow, false)
            compare(beneathClicks.count, 0)
            tryCompare(sheet.panel, "y", root.height)
            page.sheetShown = true
            compare(sheet.isShow, true)
            tryCompare(sheet.panel, "y", root.height - sheet.panel.height)
            mouseClick(findChild(sheet, "row0"))
            compare(page.chosen, 0)
            page.chosen = 2
            compare(sheet.indexSelect, 2, "the page's choice still drives the sheet")
        }

        // An owner that keeps its flag keeps the sheet open: the sheet only asks.
        function test_ownerThatIgnoresTheRequestKeepsTheSheetOpen() {
            page.sheetShown = false
            const fixed = createTemporaryObject(fixedSheet, root)
            const requests = []
            fixed.isShowRequested.connect(shown => requests.push(shown))
            mouseClick(root, 150, 50)
            compare(requests, [false])
            compare(fixed.isShow, true)
            compare(fixed.panel.y, root.height - fixed.panel.height)
        }

        function test_dragEnd_data() {
            return [
                { tag: "101 down closes", dy: 101, shown: false },
                { tag: "exactly 100 down stays", dy: 100, shown: true },
                { tag: "upwards stays", dy: -80, shown: true },
                { tag: "on the header", dy: 150, shown: false, onHeader: true },
            ]
        }
        // Drags are given in the window's coordinates: the panel moves under the pointer.
        function test_dragEnd(data) {
            const from = data.onHeader ? findChild(sheet, "handle") : findChild(sheet, "row1")
            const start = from.mapToItem(root, from.width / 2, from.height / 2)
            mouseDrag(root, start.x, start.y, 0, data.dy)
            compare(page.sheetShown, data.shown)
            compare(sheet.dragOffset, 0)
            compare(page.chosen, -1)
        }

        function test_moveUnderTheThresholdIsNoDrag() {
            const start = findChild(sheet, "row1").mapToItem(root, 20, 10)
            mousePress(root, start.x, start.y)
            for (let dy = 1; dy <= 8; ++dy)
                mouseMove(root, start.x, start.y + dy)
            compare(sheet.dragOffset, 0)
            mouseRelease(root, start.x, start.y + 8)
            compare(page.sheetShown, false, "a tap with a small slip still picks the row")
            compare(page.chosen, 1)
        }

        function test_panelFollowsDownwardDragOnly() {
            const row = findChild(sheet, "row1")
            const start = row.mapToItem(root, 20, 10)
            mousePress(root, start.x, start.y)
            for (let dy = 5; dy <= 60; dy += 5)
                mouseMove(root, start.x, start.y + dy)
            compare(sheet.dragOffset, 60)
            compare(sheet.panel.y, root.height - sheet.panel.height + 60)
            mouseMove(root, start.x, start.y - 30)
            compare(sheet.dragOffset, 60)
            mouseRelease(root, start.x, start.y - 30)
            compare(sheet.dragOffset, 0)
            compare(page.sheetShown, true)
        }

        function test_hiddenSheetLetsInputThrough() {
            page.sheetShown = false
            mouseClick(root, 150, 350)
            compare(beneathClicks.count, 1)
            // A short drag where the panel would be does not bring the sheet back.
            mouseDrag(root, 150, 350, 0, 40)
            compare(page.sheetShown, false)
        }

        function test_emptyListStillCloses() {
            sheet.list = []
            tryCompare(sheet.panel, "height", 10 + 4 + 6 + 20)
            mouseClick(root, 150, 50)
            compare(page.sheetShown, false)
        }

        function test_cornersRoundedAtTheTopOnly() {
            waitForRendering(root)
            const image = grabImage(root)
            const top = sheet.panel.y, bottom = root.height - 1
            // The backdrop shows through the rounded top corners; the bottom corners are square.
            const corner = image.pixel(0, top)
            verify(corner.r < 0.6, "dimmed at the top left corner")
            verify(image.pixel(150, top + 1).r > 0.95, "panel at the top middle")
            verify(image.pixel(0, bottom).r > 0.95 && image.pixel(299, bottom).r > 0.95, "square bottom corners")
        }
    }
}
