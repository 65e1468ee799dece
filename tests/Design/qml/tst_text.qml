import QtQuick
import QtTest
import Design

Item {
    id: root
    width: 400
    height: 400

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)

    Column {
        CustomText { id: natural; style: Fonts.fontData("SUIT-Medium", 14, root.body.naturalLineHeight, 0); text: "가나" }
        CustomText { id: spaced; style: Fonts.fontData("SUIT-Medium", 14, root.body.naturalLineHeight + 10, 0); text: "가나" }
        CustomText { id: twoLines; style: root.body; text: "첫 줄\n둘째 줄" }
        CustomText { id: missing; style: Fonts.fontData("Pretendard-Regular", 14, 22, 0); text: "대체 글꼴" }
        HighlightText {
            id: highlight
            allText: "connect VPN now"
            highlightText: "VPN"
            font: root.body
            color: "black"
            highlightColor: "#FF0000"
        }
        HighlightText {
            id: caseMismatch
            allText: "connect vpn now"
            highlightText: "VPN"
            font: root.body
            color: "black"
            highlightColor: "#FF0000"
        }
    }

    TestCase {
        name: "TextStyles"
        when: windowShown

        // First and last rows holding a dark pixel.
        function inkRows(item) {
            const image = grabImage(item)
            let first = -1, last = -1
            for (let y = 0; y < item.height; ++y) {
                for (let x = 0; x < item.width; ++x) {
                    if (image.pixel(x, y).a > 0.5 && image.pixel(x, y).r < 0.5) {
                        if (first < 0) first = y
                        last = y
                        break
                    }
                }
            }
            return { first: first, last: last }
        }

        function reddish(item) {
            const image = grabImage(item)
            let count = 0
            for (let y = 0; y < item.height; ++y)
                for (let x = 0; x < item.width; ++x) {
                    const p = image.pixel(x, y)
                    if (p.a > 0.5 && p.r > 0.7 && p.g < 0.4 && p.b < 0.4) ++count
                }
            return count
        }

        function test_lineHeights() {
            verify(root.body.isAvailable)
            compare(natural.height, root.body.naturalLineHeight)
            compare(spaced.height, root.body.naturalLineHeight + 10)
            compare(twoLines.height, 44)
            compare(twoLines.font.letterSpacing, -0.5)
            compare(twoLines.font.family, "SUIT")
            compare(twoLines.font.weight, Font.Medium)
            compare(missing.height, 22)
        }

        function test_glyphsSitInTheMiddleOfTheirLine() {
            const tight = inkRows(natural)
            const loose = inkRows(spaced)
            verify(tight.first >= 0)
            compare(loose.first - tight.first, 5)
            compare(loose.last - tight.last, 5)
        }

        function test_highlightIsCaseSensitive() {
            compare(highlight.height, 22)
            verify(reddish(highlight) > 10)
            compare(reddish(caseMismatch), 0)
        }
    }
}
