import QtQuick
import Design

// One page per component, each showing its states side by side.
Rectangle {
    id: gallery

    required property url checkIcon
    property int page: 0
    readonly property var pageNames: ["text-styles", "checkbox", "buttons", "highlight-texts", "dividers",
        "shapes", "indicator", "text-fields", "dropdown"]
    readonly property var pageComponents: [textStyles, checkbox, buttons, highlightTexts, dividers, shapes,
        indicator, textFields, dropdown]

    readonly property fontData body: Fonts.fontData("SUIT-Medium", 14, 22, -0.5)
    readonly property fontData bold: Fonts.fontData("SUIT-Bold", 16, 24, -0.5)
    readonly property fontData heavy: Fonts.fontData("SUIT-ExtraBold", 20, 28, -0.5)

    color: "white"
    implicitWidth: loader.implicitWidth + 32
    implicitHeight: loader.implicitHeight + 32

    Loader {
        id: loader
        x: 16
        y: 16
        sourceComponent: gallery.pageComponents[gallery.page]
    }

    component Caption: Text {
        font.pixelSize: 11
        color: "#888"
    }

    Component {
        id: textStyles
        Column {
            spacing: 12
            Repeater {
                model: [gallery.body, gallery.bold, gallery.heavy, Fonts.fontData("Pretendard-Regular", 14, 22, 0)]
                Column {
                    required property var modelData
                    Caption { text: modelData.fontName + " " + modelData.size + "/" + modelData.lineHeight
                        + (modelData.isAvailable ? "" : " (fallback)") }
                    Rectangle {
                        width: sample.width
                        height: sample.height
                        color: "#eef4ff"
                        CustomText {
                            id: sample
                            width: 280
                            wrapMode: Text.Wrap
                            style: modelData
                            text: "VPN 서비스 연결 중입니다. 남은 기간 3일, 고정 IP 1,234,567 원"
                        }
                    }
                }
            }
        }
    }

    Component {
        id: checkbox
        Row {
            spacing: 24
            SquareCheckboxData {
                id: on
                font: gallery.body; text: "자동 로그인"; textColor: "#222"; spacing: 8; size: 20
                icon: gallery.checkIcon; iconSize: 14; cornerRadius: 4
                backgroundColor: "#3478F6"; foregroundColor: "white"; outlineWidth: 0
            }
            SquareCheckboxData {
                id: off
                font: gallery.body; text: "자동 로그인"; textColor: "#222"; spacing: 8; size: 20
                cornerRadius: 4; backgroundColor: "white"; outlineWidth: 1; outlineColor: "#BBB"
            }
            SquareCheckboxData {
                id: bare
                size: 20; icon: gallery.checkIcon; iconSize: 28; cornerRadius: 4
                backgroundColor: "#E5484D"; foregroundColor: "black"; outlineWidth: 2; outlineColor: "#333"
            }
            SquareCheckbox { record: on }
            SquareCheckbox { record: off }
            SquareCheckbox { record: bare }
        }
    }

    Component {
        id: buttons
        Row {
            spacing: 24
            component Face: Rectangle {
                property string label
                property color fill: "#3478F6"
                implicitWidth: 120
                implicitHeight: 40
                radius: 8
                color: fill
                CustomText { anchors.centerIn: parent; style: gallery.bold; color: "white"; text: parent.label }
            }
            BasicButton { contentItem: Face { label: "연결" } }
            BasicButton { down: true; contentItem: Face { label: "눌림 0.8" } }
            StatusButton {
                label: Component { Face { label: "기본" } }
                press: Component { Face { label: "눌림"; fill: "#1D4ED8"; implicitWidth: 140; implicitHeight: 48 } }
            }
            StatusButton {
                down: true
                label: Component { Face { label: "기본" } }
                press: Component { Face { label: "눌림"; fill: "#1D4ED8"; implicitWidth: 140; implicitHeight: 48 } }
            }
        }
    }

    Component {
        id: highlightTexts
        Column {
            spacing: 12
            HighlightText {
                width: 320
                allText: "이미 VORKA-01 회선이 연결되어 있습니다. VORKA-01 연결을 끊을까요?"
                highlightText: "VORKA-01"
                font: gallery.body
                highlightFont: gallery.bold
                color: "#333"
                highlightColor: "#3478F6"
                textAlignment: HighlightText.Center
            }
            HighlightText {
                allText: "The word Vpn is not VPN"
                highlightText: "VPN"
                font: gallery.body
                color: "#333"
                highlightColor: "#E5484D"
            }
            FrontHighlightText {
                highlightText: "공지 "
                highlightFont: gallery.heavy
                highlightColor: "#E5484D"
                back: "서버 점검 안내"
                font: gallery.body
                color: "#333"
            }
        }
    }

    Component {
        id: dividers
        Row {
            spacing: 24
            Column {
                width: 200
                spacing: 12
                Caption { text: "LineDivider 1 / 3" }
                LineDivider { color: "#333" }
                LineDivider { color: "#3478F6"; height: 3 }
                Caption { text: "DashDivider 1 / 2" }
                DashDivider { color: "#333" }
                DashDivider { color: "#E5484D"; height: 2 }
            }
            Row {
                height: 80
                spacing: 12
                VerticalDivider { color: "#333" }
                VerticalDivider { color: "#3478F6"; width: 3 }
            }
        }
    }

    Component {
        id: shapes
        Row {
            spacing: 16
            Repeater {
                model: [Corner.AllCorners, Corner.Top, Corner.Bottom, Corner.TopLeft | Corner.BottomRight, 0]
                RoundedCorner {
                    required property int modelData
                    width: 80
                    height: 60
                    radius: 16
                    corners: modelData
                    color: "#3478F6"
                    strokeColor: "#1D2B53"
                    strokeWidth: 2
                }
            }
            Rectangle {
                width: 80
                height: 60
                color: "#F2F2F2"
                EdgeBorder { anchors.fill: parent; thickness: 2; edges: [Edge.Bottom, Edge.Leading]; color: "#E5484D" }
            }
        }
    }

    Component {
        id: indicator
        Row {
            spacing: 16
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 40
                    height: 40
                    color: "#EEE"
                    TintedImage {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        source: gallery.checkIcon
                        color: ["#3478F6", "#E5484D", "#222"][parent.index]
                        rotation: parent.index * 45
                    }
                }
            }
            ImageRotateIndicator { source: gallery.checkIcon; size: 32; speed: 2 }
        }
    }

    Component {
        id: textFields
        Row {
            spacing: 24
            DescriptionTextFieldData {
                id: fieldEnabled
                font: gallery.body; textColor: "#222"; backgroundColor: "white"; placeholder: "아이디를 입력하세요"
                placeholderColor: "#AAA"; outlineColor: "#DDD"; title: "아이디"; titleFont: gallery.bold
                titleColor: "#222"; titleSpacing: 8; descriptionColor: "#888"; descriptionSpacing: 6
                cornerRadius: 8; verticalPadding: 13; horizontalPadding: 16; outlineWidth: 1
                iconEnable: gallery.checkIcon; iconDisable: gallery.checkIcon; iconSize: 18; iconPadding: 14
            }
            DescriptionTextFieldData {
                id: fieldFocused
                font: gallery.body; textColor: "#222"; backgroundColor: "white"; placeholder: "아이디를 입력하세요"
                placeholderColor: "#AAA"; outlineColor: "#3478F6"; title: "아이디"; titleFont: gallery.bold
                titleColor: "#222"; titleSpacing: 8; descriptionSpacing: 6
                cornerRadius: 8; verticalPadding: 13; horizontalPadding: 16; outlineWidth: 2
                iconEnable: gallery.checkIcon; iconDisable: gallery.checkIcon; iconSize: 18; iconPadding: 14
            }
            DescriptionTextFieldData {
                id: fieldError
                font: gallery.body; textColor: "#222"; backgroundColor: "#FFF5F5"; placeholder: "비밀번호"
                placeholderColor: "#AAA"; outlineColor: "#E5484D"; title: "비밀번호"; titleFont: gallery.bold
                titleColor: "#222"; titleSpacing: 8; descriptionColor: "#E5484D"; descriptionSpacing: 6
                cornerRadius: 8; verticalPadding: 13; horizontalPadding: 16; outlineWidth: 1
                iconEnable: gallery.checkIcon; iconDisable: gallery.checkIcon; iconSize: 18; iconPadding: 14
            }
            MultilineTextFieldData {
                id: multiLook
                font: gallery.body; placeholder: "문의 내용"; placeholderColor: "#AAA"; outlineColor: "#DDD"
                outlineWidth: 1; cornerRadius: 8; verticalPadding: 10; horizontalPadding: 12; height: 80
                title: "문의"; titleFont: gallery.bold; titleSpacing: 8
            }
            TitleTextFieldData {
                id: titleLook
                font: gallery.body; placeholder: "이름"; placeholderColor: "#AAA"; outlineColor: "#DDD"
                outlineWidth: 1; cornerRadius: 4; verticalPadding: 11; horizontalPadding: 12; title: "이름"
                titleSpacing: 6
            }
            UnderlineTextFieldData {
                id: underlineLook
                font: gallery.body; placeholder: "비밀번호"; placeholderColor: "#AAA"; underlineColor: "#3478F6"
                underlineHeight: 2; verticalPadding: 11; horizontalPadding: 4; title: "비밀번호"
                titleFont: gallery.bold; titleSpacing: 4; descriptionColor: "#888"; descriptionSpacing: 4
                iconEnable: gallery.checkIcon; iconDisable: gallery.checkIcon; iconSize: 18; iconPadding: 4
            }
            Column {
                spacing: 16
                width: 260
                Caption { text: "enabled, empty" }
                DescriptionTextField { width: parent.width; record: fieldEnabled }
                Caption { text: "focused" }
                DescriptionTextField { width: parent.width; record: fieldFocused; text: "vorka_user" }
                Caption { text: "error" }
                DescriptionSecureField {
                    width: parent.width; record: fieldError; text: "secret"; description: "비밀번호가 일치하지 않습니다."
                }
                Caption { text: "secure, shown" }
                DescriptionSecureField { width: parent.width; record: fieldEnabled; text: "secret"; isShowPassword: true }
            }
            Column {
                spacing: 16
                width: 260
                Caption { text: "multiline, height 80" }
                MultilineTextField { width: parent.width; record: multiLook }
                Caption { text: "title field, title secure field" }
                TitleTextField { width: parent.width; record: titleLook; text: "홍길동" }
                TitleSecureField { width: parent.width; record: titleLook; text: "secret" }
                Caption { text: "underline, secure" }
                UnderlineTextField { width: parent.width; record: underlineLook; description: "영문, 숫자 8자 이상" }
                UnderlineSecureField { width: parent.width; record: underlineLook; text: "secret" }
            }
        }
    }

    Component {
        id: dropdown
        Row {
            spacing: 24
            BoxDropDownData {
                id: closedBox
                font: gallery.body; textColor: "#222"; icon: gallery.checkIcon; iconSize: 14; iconColor: "#888"
                spacing: 8; verticalPadding: 9; textHorizontalPadding: 12; iconHorizontalPadding: 10
                outlineWidth: 1; outlineColor: "#DDD"; cornerRadius: 6; backgroundColor: "white"
            }
            BoxDropDownData {
                id: openBox
                font: gallery.body; textColor: "#222"; icon: gallery.checkIcon; iconSize: 14; iconColor: "#3478F6"
                spacing: 8; verticalPadding: 9; textHorizontalPadding: 12; iconHorizontalPadding: 10
                outlineWidth: 1; outlineColor: "#3478F6"; cornerRadius: 6; backgroundColor: "white"
            }
            BoxDropdownItemData { id: rowEnable; font: gallery.body; textColor: "#222"; backgroundColor: "white"; horizontalPadding: 10; verticalPadding: 6; cornerRadius: 4 }
            BoxDropdownItemData { id: rowSelect; font: gallery.body; textColor: "white"; backgroundColor: "#3478F6"; horizontalPadding: 10; verticalPadding: 6; cornerRadius: 4 }
            BoxDropdownListData {
                id: listLook
                outlineWidth: 1; outlineColor: "#DDD"; backgroundColor: "white"; horizontalPadding: 4
                verticalPadding: 4; spacing: 2; cornerRadius: 6; enable: rowEnable; select: rowSelect
            }
            Column {
                spacing: 8
                Caption { text: "closed" }
                BoxDropdown { width: 160; record: closedBox; text: "F5" }
                Caption { text: "open, F7 selected" }
                BoxDropdown { width: 160; record: openBox; text: "F7" }
                BoxDropdownList {
                    width: 160; record: listLook; maxHeight: 150; indexSelect: 2
                    list: ["F5", "F6", "F7", "F8", "F9", "F10", "F11"]
                }
            }
        }
    }
}
