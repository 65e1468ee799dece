import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 400
    height: 500
    color: "white"

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 20, -0.5)

    BoxDropDownData {
        id: closed
        font: root.body; textColor: "black"; icon: Qt.resolvedUrl("check.png"); iconSize: 16; iconColor: "#333333"
        spacing: 8; verticalPadding: 10; textHorizontalPadding: 12; iconHorizontalPadding: 6
        outlineWidth: 1; outlineColor: "#CCCCCC"; cornerRadius: 6; backgroundColor: "white"
    }
    BoxDropdownItemData { id: enableLook; font: root.body; backgroundColor: "white"; horizontalPadding: 8; verticalPadding: 6 }
    BoxDropdownItemData { id: hoverLook; font: root.body; backgroundColor: "#EEEEEE"; horizontalPadding: 8; verticalPadding: 6 }
    BoxDropdownItemData { id: selectLook; font: root.body; backgroundColor: "#3478F6"; textColor: "white"; horizontalPadding: 8; verticalPadding: 6 }
    BoxDropdownItemData { id: selectHoverLook; font: root.body; backgroundColor: "#2050C0"; textColor: "white"; horizontalPadding: 8; verticalPadding: 6 }
    BoxDropdownListData {
        id: fullList
        outlineWidth: 1; outlineColor: "#CCCCCC"; backgroundColor: "white"; horizontalPadding: 4; verticalPadding: 4
        spacing: 2; cornerRadius: 6
        enable: enableLook; select: selectLook; hover: hoverLook; selectHover: selectHoverLook
    }
    BoxDropdownListData {
        id: twoLooks
        verticalPadding: 4; enable: enableLook; select: selectLook
    }

    Column {
        x: 10
        y: 10
        spacing: 10
        BoxDropdown { id: box; width: 200; record: closed; text: "F5" }
        BoxDropdownList {
            id: list
            width: 200
            record: fullList
            list: ["F1", "F2", "F3", "F4"]
            maxHeight: 300
            indexSelect: page.key
            onIndexSelectRequested: (index) => page.key = index
        }
        BoxDropdownList {
            id: fallbacks
            width: 200
            record: twoLooks
            list: ["A", "B"]
            indexSelect: page.letter
            onIndexSelectRequested: (index) => page.letter = index
        }
        BoxDropdownList { id: empty; width: 200; record: fullList; list: [] }
    }

    // The owner of the choices, as the settings screen is.
    QtObject {
        id: page
        property int key: -1
        property int letter: -1
    }

    SignalSpy { id: taps; target: list; signalName: "tapped" }

    Component {
        id: lonelyList
        BoxDropdownList { width: 150; record: fullList; list: ["X", "Y"] }
    }

    TestCase {
        name: "Dropdown"
        when: windowShown

        function look(record) {
            return record === enableLook ? "enable" : record === hoverLook ? "hover" : record === selectLook
                   ? "select" : record === selectHoverLook ? "selectHover" : "?"
        }

        function looks(which) {
            const result = []
            for (let i = 0; i < which.list.length; ++i)
                result.push(look(findChild(which, "row" + i).record))
            return result.join(" ")
        }

        function rowCenter(which, i) {
            const row = findChild(which, "row" + i)
            return row.mapToItem(root, row.width / 2, row.height / 2)
        }

        function init() {
            mouseMove(root, 390, 490)
            taps.clear()
            page.key = -1
            list.appear()
        }

        function test_boxPadsTextLeadingAndIconTrailing() {
            compare(findChild(box, "label").x, 12)
            const icon = findChild(box, "icon")
            compare(icon.x + icon.width, 200 - 6)
            compare(icon.width, 16)
            compare(box.height, 20 + 2 * 10)
        }

        function test_taps_data() {
            return [
                { tag: "appear with nothing selected", taps: [], index: -1, looks: "enable enable enable enable" },
                { tag: "one tap", taps: [2], index: 2, looks: "enable enable select enable" },
                { tag: "another row resets the first", taps: [2, 0], index: 0, looks: "select enable enable enable" },
                { tag: "the selected row again", taps: [1, 1], index: 1, looks: "enable select enable enable" },
            ]
        }

        function test_taps(data) {
            for (const i of data.taps) {
                const at = rowCenter(list, i)
                mouseClick(root, at.x, at.y)
            }
            compare(page.key, data.index)
            compare(list.indexSelect, data.index)
            compare(looks(list), data.looks)
            compare(taps.count, data.taps.length)
            for (let n = 0; n < data.taps.length; ++n)
                compare(taps.signalArguments[n][0], data.taps[n])
        }

        function test_hover() {
            let at = rowCenter(list, 1)
            mouseMove(root, at.x, at.y)
            compare(looks(list), "enable hover enable enable")
            mouseMove(root, 390, 490)
            compare(looks(list), "enable enable enable enable")

            // Right after a tap the row shows `select`; leaving and coming back shows `selectHover`.
            mouseMove(root, at.x, at.y)
            mouseClick(root, at.x, at.y)
            compare(looks(list), "enable select enable enable")
            mouseMove(root, 390, 490)
            compare(looks(list), "enable select enable enable")
            mouseMove(root, at.x, at.y)
            compare(looks(list), "enable selectHover enable enable")
            at = rowCenter(list, 3)
            mouseMove(root, at.x, at.y)
            compare(looks(list), "enable select enable hover")
        }

        function test_callersSelectionShowsOnTheNextAppear() {
            page.key = 3
            compare(looks(list), "enable enable enable enable")
            list.visible = false
            list.visible = true
            compare(looks(list), "enable enable enable select")
        }

        function test_missingLooksFallBack() {
            compare(twoLooks.hover, enableLook)
            compare(twoLooks.selectHover, selectLook)
            const at = rowCenter(fallbacks, 0)
            mouseClick(root, at.x, at.y)
            compare(page.letter, 0)
            mouseMove(root, 390, 490)
            mouseMove(root, at.x, at.y)
            compare(look(findChild(fallbacks, "row0").record), "select")
        }

        // The page's choice keeps driving the list after a tap, and a list whose owner ignores the
        // request keeps showing the owner's choice once the pointer moves on.
        function test_pageChoiceDrivesTheList() {
            let at = rowCenter(list, 2)
            mouseClick(root, at.x, at.y)
            compare(page.key, 2)
            page.key = 0
            compare(list.indexSelect, 0)
            list.appear()
            compare(looks(list), "select enable enable enable")

            const alone = createTemporaryObject(lonelyList, root, { x: 220, y: 10 })
            at = rowCenter(alone, 1)
            mouseMove(root, at.x, at.y)
            mouseClick(root, at.x, at.y)
            compare(looks(alone), "enable select")
            compare(alone.indexSelect, -1)
            mouseMove(root, 390, 490)
            compare(looks(alone), "enable enable")
        }

        function test_heights() {
            const rowHeight = 20 + 2 * 6
            const content = 4 * rowHeight + 3 * 2 + 2 * 4
            compare(list.height, 300, "a finite maximum is the list's height; the rows sit at its top")
            compare(findChild(list, "frame").height, content)
            compare(fallbacks.height, 2 * rowHeight + 2 * 4, "no maximum: as high as its rows")
            compare(empty.height, 2 * 4, "an empty list: its paddings only")
            list.maxHeight = 60
            compare(findChild(list, "frame").height, 60)
            compare(findChild(list, "scroll").contentHeight, content)
            list.maxHeight = 300
        }
    }
}
