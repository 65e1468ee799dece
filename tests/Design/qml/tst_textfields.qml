import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 400
    height: 760
    color: "white"

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 20, -0.5)
    readonly property fontData body22: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)
    readonly property fontData small: Fonts.fontData("SUIT-Bold", 12, 16, 0)
    readonly property url eye: Qt.resolvedUrl("check.png")

    DescriptionTextFieldData {
        id: enabledLook
        font: root.body; textColor: "black"; backgroundColor: "#FFFFFF"; placeholder: "아이디"
        placeholderColor: "#999999"; outlineColor: "#CCCCCC"; title: "아이디"; titleSpacing: 8
        descriptionSpacing: 6; cornerRadius: 8; verticalPadding: 12.5; horizontalPadding: 16; outlineWidth: 2
        iconEnable: root.eye; iconDisable: root.eye; iconSize: 20; iconPadding: 12
    }
    DescriptionTextFieldData {
        id: errorLook
        font: root.body; textColor: "black"; backgroundColor: "#FFFFFF"; placeholder: "아이디"
        placeholderColor: "#999999"; outlineColor: "#FF0000"; title: "아이디"; titleSpacing: 8
        descriptionFont: root.small; descriptionColor: "#FF0000"; descriptionSpacing: 6
        cornerRadius: 8; verticalPadding: 12.5; horizontalPadding: 16; outlineWidth: 2
    }
    DescriptionTextFieldData {
        id: untitled
        font: root.body; verticalPadding: 12.5; horizontalPadding: 16; outlineWidth: 0
        iconEnable: root.eye; iconSize: 20; iconPadding: 12
    }
    DescriptionTextFieldData { id: emptyTitle; font: root.body; title: ""; titleSpacing: 8; verticalPadding: 12.5 }
    MultilineTextFieldData {
        id: tall
        font: root.body; placeholder: "내용"; height: 100; verticalPadding: 10; outlineWidth: 1
        outlineColor: "black"; horizontalPadding: 12; title: "문의"; titleSpacing: 6
    }
    MultilineTextFieldData { id: oneLine; font: root.body; verticalPadding: 12.5; outlineWidth: 1 }
    TitleTextFieldData {
        id: titled
        font: root.body22; title: "이름"; titleSpacing: 10; verticalPadding: 13; horizontalPadding: 8; outlineWidth: 1
    }
    UnderlineTextFieldData {
        id: underlined
        font: root.body22; verticalPadding: 11; horizontalPadding: 4; underlineHeight: 1
        underlineColor: "#0000FF"; backgroundColor: "#FFFFFF"; placeholder: "비밀번호"; title: "비밀번호"
        titleSpacing: 4; descriptionSpacing: 2; iconEnable: root.eye; iconSize: 20; iconPadding: 8
    }

    // The owner of the password flags, as a sign-in screen is.
    QtObject {
        id: page
        property bool passwordShown: false
        property bool oneWayShown: false
        property bool underShown: false
        property string login: ""
    }

    Column {
        width: root.width
        spacing: 12

        DescriptionTextField { id: account; width: parent.width; record: enabledLook }
        DescriptionSecureField {
            id: password
            width: parent.width
            record: enabledLook
            isShowPassword: page.passwordShown
            onIsShowPasswordRequested: (shown) => page.passwordShown = shown
        }
        DescriptionTextField { id: bare; width: parent.width; record: untitled }
        DescriptionTextField { id: blankTitle; width: parent.width; record: emptyTitle }
        DescriptionSecureField {
            id: oneWay
            width: parent.width
            record: untitled
            isShowPassword: page.oneWayShown
            onIsShowPasswordRequested: (shown) => page.oneWayShown = shown
        }
        MultilineTextField { id: multi; width: parent.width; record: tall }
        MultilineTextField { id: single; width: parent.width; record: oneLine }
        TitleSecureField { id: titledSecure; width: parent.width; record: titled }
        UnderlineSecureField {
            id: under
            width: parent.width
            record: underlined
            isShowPassword: page.underShown
            onIsShowPasswordRequested: (shown) => page.underShown = shown
        }
    }

    // Pure colours, so that the ink a caller would see can be told apart in a grab.
    DescriptionTextFieldData {
        id: colourLook
        font: Fonts.fontData("SUIT-Bold", 20, 28, 0); textColor: "#0000FF"; backgroundColor: "#00FF00"
        placeholder: "아이디를 입력"; placeholderColor: "#FF0000"; cornerRadius: 10; verticalPadding: 10
        horizontalPadding: 16; outlineWidth: 0
    }
    Component {
        id: boundField
        DescriptionTextField {
            width: 200
            record: enabledLook
            text: page.login
            onTextChanged: page.login = text
        }
    }
    Component { id: colourField; DescriptionTextField { width: 200; record: colourLook } }
    Component {
        id: lonelySecure
        DescriptionSecureField { record: enabledLook }
    }

    TestCase {
        name: "TextFields"
        when: windowShown

        function init() {
            for (const field of [account, password, bare, blankTitle, oneWay, multi, single, titledSecure, under])
                field.text = ""
            account.description = ""
            account.record = enabledLook
            page.passwordShown = false
            page.oneWayShown = false
            page.underShown = false
            under.description = ""
        }

        function pixel(image, item, x, y) {
            const at = item.mapToItem(root, x, y)
            const p = image.pixel(Math.floor(at.x), Math.floor(at.y))
            return Qt.rgba(p.r, p.g, p.b, p.a)
        }

        function boxOf(field) { return findChild(field, "box") }

        function test_heights_data() {
            return [
                { tag: "description field, 20 + 2 x 12.5", field: bare, box: 45, top: 0, total: 45 },
                { tag: "titled: the title row and its gap above the box", field: account, box: 45, top: 20 + 8,
                  total: 20 + 8 + 45 },
                { tag: "empty title: an empty row and the gap", field: blankTitle, box: 45, top: 20 + 8,
                  total: 20 + 8 + 45 },
                { tag: "multiline without height", field: single, box: 45, top: 0, total: 45 },
                { tag: "multiline with height 100 and padding 10", field: multi, box: 120, top: 20 + 6,
                  total: 20 + 6 + 120 },
                { tag: "title field: stack spacing", field: titledSecure, box: 48, top: 22 + 10, total: 22 + 10 + 48 },
                { tag: "underline field: 22 + 2 x 11", field: under, box: 44, top: 22 + 4, total: 22 + 4 + 44 },
            ]
        }

        function test_heights(data) {
            const box = boxOf(data.field)
            compare(box.height, data.box)
            compare(box.mapToItem(data.field, 0, 0).y, data.top)
            compare(data.field.height, data.total)
            compare(box.width, data.field.width)
        }

        function test_inputAndPlaceholderInsets() {
            // Input inset by the padding plus half the outline, centred; the placeholder by the padding alone.
            const input = findChild(account, "input")
            const placeholder = findChild(account, "placeholder")
            compare(input.x, 16 + 1)
            compare(input.y + input.height / 2, 45 / 2)
            compare(placeholder.x, 16)
            compare(findChild(bare, "input").x, 16)
            compare(findChild(under, "input").x, 4)
            // A fixed height puts the input at the top, the placeholder stays centred.
            const tallInput = findChild(multi, "input")
            compare(tallInput.y, 10.5)
            const tallPlaceholder = findChild(multi, "placeholder")
            compare(tallPlaceholder.y + tallPlaceholder.height / 2, 60)
        }

        function test_placeholderOnlyWhileEmpty_data() {
            return [
                { tag: "empty", text: "", shown: true },
                { tag: "a space", text: " ", shown: false },
                { tag: "text", text: "vorka", shown: false },
            ]
        }

        function test_placeholderOnlyWhileEmpty(data) {
            for (const field of [account, password, multi, under]) {
                field.text = data.text
                compare(findChild(field, "placeholder").visible, data.shown)
            }
        }

        function test_typingWritesTheBoundText() {
            const input = findChild(account, "input")
            input.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(account.text, "ab")
            verify(!findChild(account, "placeholder").visible)
        }

        // A screen binds the text to its view model and writes back what is typed; typing must not cut
        // the binding, so that the model can still clear or fill the field.
        function test_boundTextSurvivesTyping() {
            page.login = "id"
            const field = createTemporaryObject(boundField, root, { x: 100, y: 700 })
            compare(field.text, "id")
            const input = findChild(field, "input")
            input.forceActiveFocus()
            input.cursorPosition = 2
            keyClick(Qt.Key_X)
            compare(page.login, "idx")
            page.login = ""
            compare(field.text, "")
            verify(findChild(field, "placeholder").visible)
            page.login = "restored"
            compare(input.text, "restored")
        }

        function test_descriptionLineOnlyWithText() {
            const line = findChild(account, "description")
            verify(!line.visible)
            compare(account.height, 20 + 8 + 45)
            account.description = " "
            verify(line.visible)
            tryCompare(line, "y", 20 + 8 + 45)
            tryCompare(account, "height", 20 + 8 + 45 + 6 + 20)
            // A record without a description style styles it with `font`; one with it, with that.
            compare(findChild(line, "label").style.fontName, "SUIT-Medium")
            account.record = errorLook
            compare(findChild(line, "label").style.fontName, "SUIT-Bold")
            tryCompare(account, "height", 20 + 8 + 45 + 6 + 16)
        }

        function test_errorLookIsAnotherRecord() {
            account.text = "x"
            let image = grabImage(root)
            const box = boxOf(account)
            verify(Qt.colorEqual(pixel(image, box, 100, 0), "#CCCCCC"))
            account.record = errorLook
            image = grabImage(root)
            verify(Qt.colorEqual(pixel(image, box, 100, 0), "#FF0000"))
            verify(Qt.colorEqual(pixel(image, box, 100, -1), "#FF0000"), "half the outline lies outside the box")
            verify(Qt.colorEqual(pixel(image, box, 100, 2), "white"))
            compare(account.text, "x")
        }

        function test_eyeTogglesMaskingAndKeepsText() {
            const input = findChild(password, "input")
            const eye = findChild(password, "eyeButton")
            password.text = "s3cret"
            compare(input.echoMode, TextInput.Password)
            verify(eye.visible)
            compare(eye.x + eye.width, boxOf(password).width - 12)
            mouseClick(eye)
            compare(page.passwordShown, true)
            compare(input.echoMode, TextInput.Normal)
            compare(password.text, "s3cret")
            mouseClick(eye)
            compare(page.passwordShown, false)
            compare(input.echoMode, TextInput.Password)
            compare(password.text, "s3cret")
            verify(!findChild(account, "eyeButton"), "the plain field has no eye")
        }

        // The fault a screen would meet: after one tap on the eye the page's flag no longer masked the text.
        function test_pageFlagStillDrivesAfterTheEye() {
            for (const [field, flag] of [[password, "passwordShown"], [under, "underShown"]]) {
                const input = findChild(field, "input")
                field.text = "pw"
                mouseClick(findChild(field, "eyeButton"))
                compare(page[flag], true)
                compare(input.echoMode, TextInput.Normal)
                page[flag] = false
                compare(input.echoMode, TextInput.Password, field.objectName)
                page[flag] = true
                compare(input.echoMode, TextInput.Normal)
            }
        }

        // A field whose owner does not take the request stays as the owner says.
        function test_eyeOnlyAsks() {
            const field = createTemporaryObject(lonelySecure, root, { width: 200 })
            const requests = []
            field.isShowPasswordRequested.connect(shown => requests.push(shown))
            field.text = "pw"
            mouseClick(findChild(field, "eyeButton"))
            compare(requests, [true])
            compare(field.isShowPassword, false)
            compare(findChild(field, "input").echoMode, TextInput.Password)
        }

        function test_missingIconLeavesNoButtonInThatState() {
            for (const field of [oneWay, under]) {
                const eye = findChild(field, "eyeButton")
                field.text = "pw"
                verify(eye.visible)
                mouseClick(eye)
                compare(field.isShowPassword, true)
                verify(!eye.visible)
                compare(findChild(field, "input").echoMode, TextInput.Normal)
                compare(field.text, "pw")
            }
        }

        function test_titleSecureFieldFollowsTheCallersFlag() {
            const input = findChild(titledSecure, "input")
            titledSecure.text = "pw"
            compare(input.echoMode, TextInput.Password)
            verify(!findChild(titledSecure, "eyeButton"))
            titledSecure.isShowPassword = true
            compare(input.echoMode, TextInput.Normal)
            compare(titledSecure.text, "pw")
        }

        // What the caller sees: the placeholder in its colour while empty, the text in its own once typed,
        // and the box's corners rounded by the record's radius.
        function test_inkAndCornersAsTheRecordSays() {
            const field = createTemporaryObject(colourField, root, { x: 100, y: 700 })
            const box = boxOf(field)
            const inks = function(image) {
                const found = { red: 0, blue: 0 }
                for (let x = 16; x < 184; ++x) {
                    for (let y = 8; y < 40; ++y) {
                        const p = pixel(image, box, x, y)
                        if (p.r > 0.8 && p.g < 0.3 && p.b < 0.3)
                            ++found.red
                        else if (p.b > 0.8 && p.g < 0.3 && p.r < 0.3)
                            ++found.blue
                    }
                }
                return found
            }
            waitForRendering(field)
            let image = grabImage(root)
            let ink = inks(image)
            verify(ink.red > 20 && ink.blue === 0, "placeholder ink " + JSON.stringify(ink))
            verify(Qt.colorEqual(pixel(image, box, 0, 0), "white"), "top left corner cut")
            verify(Qt.colorEqual(pixel(image, box, 199, 47), "white"), "bottom right corner cut")
            verify(Qt.colorEqual(pixel(image, box, 10, 10), "#00FF00"))
            verify(Qt.colorEqual(pixel(image, box, 3, 24), "#00FF00"), "straight left edge between the corners")

            findChild(field, "input").forceActiveFocus()
            for (const key of [Qt.Key_V, Qt.Key_O, Qt.Key_R, Qt.Key_K, Qt.Key_A])
                keyClick(key)
            compare(field.text, "vorka")
            waitForRendering(field)
            image = grabImage(root)
            ink = inks(image)
            verify(ink.blue > 20 && ink.red === 0, "text ink " + JSON.stringify(ink))
        }

        function test_underlineIsTheFieldsBottomPoint() {
            under.text = "x"
            const box = boxOf(under)
            const image = grabImage(root)
            verify(Qt.colorEqual(pixel(image, box, 10, 43), "#0000FF"))
            verify(Qt.colorEqual(pixel(image, box, 10, 42), "white"))
            verify(!findChild(under, "outline").visible)
        }
    }
}
