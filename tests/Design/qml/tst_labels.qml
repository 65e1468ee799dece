import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 500
    height: 400
    color: "white"

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)
    readonly property url icon: Qt.resolvedUrl("check.png")

    Gradient { id: red; GradientStop { position: 0; color: "#FF0000" } GradientStop { position: 1; color: "#FF0000" } }
    Gradient { id: empty }

    FillBoxLabelData {
        id: fillData
        text: "연결"; textColor: "white"; font: root.body; icon: root.icon; iconSize: 16; iconColor: "white"
        iconAlignment: IconAlignment.Left; spacing: 6; horizontalPadding: 10; verticalPadding: 8
        backgroundColor: "#0000FF"; background: red; cornerRadius: 0
    }
    OutlineBoxLabelData {
        id: outlineData
        text: "연결"; textColor: "black"; font: root.body; icon: root.icon; iconSize: 16; iconColor: "black"
        iconAlignment: IconAlignment.Right; backgroundColor: "#0000FF"; background: red
        borderColor: "#00FF00"; borderWidth: 4; spacing: 6; horizontalPadding: 10; verticalPadding: 8; cornerRadius: 0
    }

    Column {
        x: 20
        y: 20
        spacing: 20
        FillBoxLabel { id: fill; width: 200; record: fillData }
        OutlineBoxLabel { id: outline; width: 200; record: outlineData }
        Row {
            spacing: 10
            VerticalFillBoxLabel {
                id: vIconOnly
                record: VerticalFillBoxLabelData { text: "글"; font: Fonts.none(); icon: root.icon; iconSize: 20; spacing: 5; verticalPadding: 4; horizontalPadding: 6 }
            }
            VerticalFillBoxLabel {
                id: vTextOnly
                record: VerticalFillBoxLabelData { text: "글"; font: root.body; spacing: 5; verticalPadding: 4; horizontalPadding: 6 }
            }
            OutlineCircleLabel {
                id: linkPreset
                record: OutlineCircleLabelData { icon: root.icon; iconColor: "black"; iconSize: 10; borderColor: "black"; backgroundColor: "white"; borderWidth: 1; size: 22 }
            }
            FillCircleLabel {
                id: circleTextRight
                record: FillCircleLabelData { text: "링크"; font: root.body; icon: root.icon; iconSize: 10; iconAlignment: IconAlignment.Right; size: 22; spacing: 4; backgroundColor: "#0000FF" }
            }
            FillCircleLabel {
                id: circleNoIcon
                record: FillCircleLabelData { text: "링크"; font: root.body; size: 22; spacing: 4 }
            }
        }
        Row {
            spacing: 10
            IconLabel { id: iconTop; record: IconLabelData { text: "홈"; font: root.body; icon: root.icon; iconAlignment: IconLabelAlignment.Top; size: 20; spacing: 3 } }
            IconLabel { id: iconRight; record: IconLabelData { text: "홈"; font: root.body; icon: root.icon; iconAlignment: IconLabelAlignment.Right; size: 20; spacing: 3 } }
            Item {
                width: 20
                height: 30
                UnderlineLabel { id: underline; record: UnderlineLabelData { text: "아이디 찾기"; color: "#FF0000"; font: root.body; spacing: 2 } }
            }
        }
    }

    TestCase {
        name: "Labels"
        when: windowShown

        function colorAt(image, item, x, y) {
            const at = item.mapToItem(root, x, y)
            const p = image.pixel(Math.floor(at.x), Math.floor(at.y))
            return Qt.rgba(p.r, p.g, p.b, 1)
        }

        function test_boxRowOrderAndCentring() {
            const text = findChild(fill, "text"), lead = findChild(fill, "leadingIcon")
            verify(lead.visible && !findChild(fill, "trailingIcon").visible)
            compare(text.mapToItem(fill, 0, 0).x - (lead.mapToItem(fill, 0, 0).x + 16), 6)
            // Centred in the full width it was given.
            const left = lead.mapToItem(fill, 0, 0).x, right = text.mapToItem(fill, text.width, 0).x
            fuzzyCompare(left, 200 - right, 1)
            compare(fill.height, 22 + 16)
            // Icon on the right: text first.
            const otext = findChild(outline, "text"), trail = findChild(outline, "trailingIcon")
            verify(trail.visible && !findChild(outline, "leadingIcon").visible)
            verify(trail.mapToItem(outline, 0, 0).x > otext.mapToItem(outline, 0, 0).x)
            // No icon: no spacing left for it.
            fillData.icon = ""
            compare(fill.implicitWidth, findChild(fill, "text").implicitWidth + 20)
            fillData.icon = root.icon
        }

        function test_fillLayeringAndBorder() {
            waitForRendering(root)
            const image = grabImage(root)
            // Fill: the gradient lies over the colour. Outline: the colour over the gradient.
            verify(Qt.colorEqual(colorAt(image, fill, 3, 3), "#FF0000"))
            verify(Qt.colorEqual(colorAt(image, outline, 4, 20), "#0000FF"))
            // The 4 px border is centred on the edge: 2 px outside, 2 px inside.
            verify(Qt.colorEqual(colorAt(image, outline, -2, 20), "#00FF00"))
            verify(Qt.colorEqual(colorAt(image, outline, 1, 20), "#00FF00"))
            verify(Qt.colorEqual(colorAt(image, outline, -3, 20), "white"))
            // A gradient without stops paints nothing: the colour shows.
            fillData.background = empty
            waitForRendering(root)
            verify(Qt.colorEqual(colorAt(grabImage(root), fill, 3, 3), "#0000FF"))
            fillData.background = red
        }

        function test_verticalLabelsDropWhatIsMissing() {
            verify(findChild(vIconOnly, "icon").visible && !findChild(vIconOnly, "text").visible)
            compare(vIconOnly.width, 20 + 12)
            compare(vIconOnly.height, 20 + 8)
            verify(!findChild(vTextOnly, "icon").visible && findChild(vTextOnly, "text").visible)
            compare(vTextOnly.height, 22 + 8)
        }

        function test_circleLabels() {
            // The link preset: only the ringed 22 px circle.
            compare(linkPreset.width, 22)
            compare(linkPreset.height, 22)
            verify(findChild(linkPreset, "ring").visible)
            compare(findChild(linkPreset, "ring").width, 23)
            // Right: the text before the circle.
            const t = findChild(circleTextRight, "leadingText")
            verify(t.visible && !findChild(circleTextRight, "trailingText").visible)
            compare(findChild(circleTextRight, "circle").x, t.width + 4)
            // No icon: no circle, only the text.
            verify(!findChild(circleNoIcon, "circle").visible)
            compare(circleNoIcon.width, findChild(circleNoIcon, "trailingText").width)
        }

        function test_pictureLabels() {
            const pic = findChild(iconTop, "picture"), text = findChild(iconTop, "text")
            compare(text.y, 20 + 3)
            fuzzyCompare(pic.x + pic.width / 2, text.x + text.width / 2, 0.5)
            const rpic = findChild(iconRight, "picture"), rtext = findChild(iconRight, "text")
            compare(rpic.x, rtext.width + 3)
        }

        function test_underlineKeepsItsWidth() {
            const text = findChild(underline, "text"), bar = findChild(underline, "bar")
            verify(underline.width > 20)
            compare(text.lineCount, 1)
            compare(bar.width, text.implicitWidth)
            compare(bar.height, 1)
            compare(bar.color, text.color)
        }
    }
}
