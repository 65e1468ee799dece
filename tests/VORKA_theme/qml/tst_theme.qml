import QtQuick
import QtTest
import Design
import VORKA.Theme

// The theme as screens bind to it: the singleton, its records in Design's components, the factories and
// the title style.
Item {
    id: root
    width: 400
    height: 300

    OutlineBoxLabel {
        id: refresh
        record: Theme.refreshButton
    }
    FillBoxLabel {
        id: popupButton
        width: 300
        record: Theme.popupBoldButton("OK")
    }
    TitleText {
        id: title
        text: "공지"
        highlighted: true
    }
    GifWebView {
        id: loading
        width: 71
        height: 40
        name: "Loading"
    }

    TestCase {
        name: "Theme"
        when: windowShown

        function test_values() {
            compare(Theme.primaryMain, Theme.color("Primary_Main"))
            verify(Theme.color("Gray_05").a > 0)
            verify(!Theme.color("gray_05").valid)
            compare(Theme.image("Refresh").toString(), "qrc:/images/Refresh.svg")
            compare(Theme.image("nothing").toString(), "")
            compare(Theme.bold14.fontName, "SUIT-Bold")
            compare(Theme.popupShadow.radius, 11)
            verify(Theme.buttonAnimation.duration > 0)
        }

        function test_recordsTranslatedOnFirstUse() {
            compare(Theme.refreshButton.text, "새로고침")
            compare(Theme.loginButton.text, "로그인")
            compare(Theme.idField.placeholder, "아이디를 입력해 주세요")
            verify(refresh.width > 0 && refresh.height > 0)
        }

        function test_factories() {
            compare(popupButton.record.text, "OK")
            compare(popupButton.record.textColor, Theme.gray70)
            const card = Theme.onePopup()
            verify(card.title === undefined)
            compare(card.titleColor, Theme.primaryMain)
            compare(Theme.onePopup("").title, "")
            compare(Theme.solidButton("a", "red").backgroundColor, Qt.color("red"))
            compare(Theme.inputField("p", Theme.error).outlineColor, Theme.error)
        }

        function test_titleStyle() {
            compare(title.color, Theme.primaryMain)
            compare(title.style.fontName, "SUIT-Bold")
            title.highlighted = false
            compare(title.color, Theme.gray95)
            compare(title.style.fontName, "SUIT-Medium")
        }

        function test_loadingPlays() {
            tryVerify(() => loading.playing, 5000)
        }
    }
}
