import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 300
    height: 200
    color: "white"

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)

    SquareCheckboxData {
        id: onRecord
        font: root.body; text: "자동 로그인"; textColor: "black"; spacing: 8; size: 20
        icon: Qt.resolvedUrl("check.png"); iconSize: 14; cornerRadius: 4
        backgroundColor: "#0000FF"; foregroundColor: "white"; outlineWidth: 0
    }
    SquareCheckboxData {
        id: offRecord
        font: root.body; text: "자동 로그인"; textColor: "black"; spacing: 8; size: 20
        cornerRadius: 4; backgroundColor: "white"; outlineWidth: 2; outlineColor: "#FF0000"
    }
    SquareCheckboxData { id: noText; font: root.body; spacing: 8; size: 20; backgroundColor: "#00FF00" }
    SquareCheckboxData { id: noFont; text: "글"; spacing: 8; size: 20; backgroundColor: "#00FF00" }
    SquareCheckboxData {
        id: bigIcon
        size: 20; icon: Qt.resolvedUrl("check.png"); iconSize: 28; backgroundColor: "#00FF00"; foregroundColor: "black"
    }

    Column {
        x: 10
        y: 10
        spacing: 10
        SquareCheckbox {
            id: toggled
            property bool checked: false
            record: checked ? onRecord : offRecord
            TapHandler { onTapped: toggled.checked = !toggled.checked }
        }
        SquareCheckbox { id: bare; record: noText }
        SquareCheckbox { id: unstyled; record: noFont }
        SquareCheckbox { id: overflowing; record: bigIcon }
    }

    TestCase {
        name: "SquareCheckbox"
        when: windowShown

        // Pixels of the whole scene, addressed in an item's coordinates.
        function colorAt(image, x, y) {
            const at = toggled.mapToItem(root, x, y)
            const p = image.pixel(Math.floor(at.x), Math.floor(at.y))
            return Qt.rgba(p.r, p.g, p.b, p.a)
        }

        function test_geometry() {
            const label = findChild(toggled, "label")
            verify(label.visible)
            compare(toggled.width, 20 + 8 + label.implicitWidth)
            compare(bare.width, 20)
            compare(unstyled.width, 20)
            compare(findChild(bare, "icon").visible, false)
            const icon = findChild(overflowing, "icon")
            compare(icon.width, 28)
            compare(icon.x, -4)
            compare(icon.y, -4)
        }

        function test_clickSwapsRecordsAndLooks() {
            toggled.checked = false
            let image = grabImage(root)
            // Off: a white box in a 2 px red outline centred on its edge, no icon.
            verify(Qt.colorEqual(colorAt(image, 0, 10), "#FF0000"))
            verify(Qt.colorEqual(colorAt(image, 4, 10), "white"))
            verify(!findChild(toggled, "icon").visible)

            mouseClick(toggled, 10, 10)
            compare(toggled.checked, true)
            image = grabImage(root)
            verify(Qt.colorEqual(colorAt(image, 2, 10), "#0000FF"))
            verify(Qt.colorEqual(colorAt(image, 0, 10), "#0000FF"))   // outline width 0: no outline
            verify(findChild(toggled, "icon").visible)
            let white = 0
            for (let x = 3; x < 17; ++x)
                for (let y = 3; y < 17; ++y)
                    if (colorAt(image, x, y).b > 0.9 && colorAt(image, x, y).r > 0.9) ++white
            verify(white > 10, "the icon is drawn in the foreground colour")
        }
    }
}
