import QtQuick
import Design
import DesignWeb

// One page per component, each showing its states side by side.
Rectangle {
    id: gallery

    required property url checkIcon
    // A site on the loopback interface for the views that load an address.
    required property string siteAddress
    property int page: 0
    readonly property var pageNames: ["text-styles", "checkbox", "buttons", "highlight-texts", "dividers",
        "shapes", "indicator", "text-fields", "dropdown", "box-labels", "other-labels", "popups-divided",
        "popups-basic", "popups-header", "bottom-sheets", "navigation", "scroll-view", "gif", "web-views"]
    readonly property var pageComponents: [textStyles, checkbox, buttons, highlightTexts, dividers, shapes,
        indicator, textFields, dropdown, boxLabels, otherLabels, popupsDivided, popupsBasic, popupsHeader,
        bottomSheets, navigation, scrollView, gif, webViews]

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

    // Records shared by the component pages.
    Gradient { id: blueFade; GradientStop { position: 0; color: "#5B8CFF" } GradientStop { position: 1; color: "#1D4ED8" } }
    Gradient { id: warmFade; GradientStop { position: 0; color: "#FFB020" } GradientStop { position: 1; color: "#E5484D" } }
    ShadowData { id: softShadow; color: "#40000000"; radius: 12; x: 0; y: 4 }
    ShadowData { id: noShadow; color: "transparent" }
    FillBoxLabelData {
        id: popupButton
        text: "확인"; textColor: "white"; font: gallery.bold; iconSize: 16; iconColor: "white"
        verticalPadding: 14; horizontalPadding: 16; backgroundColor: "#3478F6"; cornerRadius: 0
    }
    FillBoxLabelData {
        id: popupCancel
        text: "취소"; textColor: "#333"; font: gallery.bold; verticalPadding: 14; horizontalPadding: 16
        backgroundColor: "#F1F3F5"; cornerRadius: 0
    }
    Component { id: popupOk; FillBoxLabel { record: popupButton } }
    Component { id: popupNo; FillBoxLabel { record: popupCancel } }
    // The longest message the app shows in a popup; the card gives it its width and it wraps there.
    Component {
        id: popupText
        CustomText {
            wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter; style: gallery.body; color: "#444"
            text: "현재 다른 기기에서 이 회선을 사용하고 있습니다. 연결을 계속하면 다른 기기의 연결이 끊어지며, 사용 중인 데이터가 저장되지 않을 수 있습니다."
        }
    }
    Component {
        id: badge
        Rectangle { width: 56; height: 56; radius: 28; color: "#3478F6"; border.width: 4; border.color: "white"
            TintedImage { anchors.centerIn: parent; width: 24; height: 24; source: gallery.checkIcon; color: "white" } }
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
            DescriptionTextFieldData {
                id: fieldDisabled
                font: gallery.body; textColor: "#999"; backgroundColor: "#F3F3F3"; placeholder: "아이디를 입력하세요"
                placeholderColor: "#C4C4C4"; outlineColor: "#E5E5E5"; title: "아이디"; titleFont: gallery.bold
                titleColor: "#999"; titleSpacing: 8; descriptionSpacing: 6
                cornerRadius: 8; verticalPadding: 13; horizontalPadding: 16; outlineWidth: 1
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
                Caption { text: "disabled" }
                DescriptionTextField { width: parent.width; record: fieldDisabled; text: "vorka_user"; enabled: false }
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

    Component {
        id: boxLabels
        Grid {
            columns: 4
            spacing: 16
            Repeater {
                model: [
                    { kind: "fill", icon: true, align: IconAlignment.Left, grad: false },
                    { kind: "fill", icon: true, align: IconAlignment.Right, grad: false },
                    { kind: "fill", icon: false, align: IconAlignment.Left, grad: false },
                    { kind: "fill", icon: true, align: IconAlignment.Left, grad: true },
                    { kind: "outline", icon: true, align: IconAlignment.Left, grad: false },
                    { kind: "outline", icon: true, align: IconAlignment.Right, grad: false },
                    { kind: "outline", icon: false, align: IconAlignment.Left, grad: true },
                    { kind: "outline", icon: true, align: IconAlignment.Left, grad: true, clear: true },
                ]
                Column {
                    id: cell
                    required property var modelData
                    spacing: 4
                    Caption { text: modelData.kind + (modelData.icon ? (modelData.align === IconAlignment.Left ? " icon left" : " icon right") : " no icon")
                        + (modelData.grad ? " gradient" : "") + (modelData.clear ? " clear fill" : "") }
                    FillBoxLabelData {
                        id: fillData
                        text: "연결하기"; textColor: "white"; font: gallery.bold
                        icon: cell.modelData.icon ? gallery.checkIcon : ""; iconSize: 16; iconColor: "white"
                        iconAlignment: cell.modelData.align; spacing: 6; horizontalPadding: 16; verticalPadding: 10
                        backgroundColor: "#3478F6"; background: cell.modelData.grad ? warmFade : null; cornerRadius: 10
                    }
                    OutlineBoxLabelData {
                        id: outlineData
                        text: "새로고침"; textColor: "#1D4ED8"; font: gallery.bold
                        icon: cell.modelData.icon ? gallery.checkIcon : ""; iconSize: 16; iconColor: "#1D4ED8"
                        iconAlignment: cell.modelData.align; backgroundColor: cell.modelData.clear ? "transparent" : "#EEF4FF"
                        background: cell.modelData.clear ? blueFade : null
                        borderColor: "#1D4ED8"; border: cell.modelData.grad ? warmFade : null; borderWidth: 2
                        spacing: 6; horizontalPadding: 16; verticalPadding: 10; cornerRadius: 10
                    }
                    FillBoxLabel { visible: cell.modelData.kind === "fill"; width: 170; record: fillData }
                    OutlineBoxLabel { visible: cell.modelData.kind === "outline"; width: 170; record: outlineData }
                }
            }
            Repeater {
                model: [
                    { icon: true, text: true }, { icon: false, text: true }, { icon: true, text: false }, { icon: false, text: false }
                ]
                Column {
                    id: vcell
                    required property var modelData
                    spacing: 4
                    Caption { text: "vertical " + (modelData.icon ? "icon" : "no icon") + (modelData.text ? " + text" : ", no text") }
                    Row {
                        spacing: 12
                        VerticalFillBoxLabel {
                            record: VerticalFillBoxLabelData {
                                text: vcell.modelData.text ? "공지" : ""; textColor: "white"; font: gallery.body
                                icon: vcell.modelData.icon ? gallery.checkIcon : ""; iconSize: 20; iconColor: "white"
                                backgroundColor: "#3478F6"; spacing: 4; verticalPadding: 10; horizontalPadding: 14; cornerRadius: 10
                            }
                        }
                        VerticalOutlineBoxLabel {
                            record: VerticalOutlineBoxLabelData {
                                text: vcell.modelData.text ? "설정" : ""; textColor: "#1D4ED8"; font: gallery.body
                                icon: vcell.modelData.icon ? gallery.checkIcon : ""; iconSize: 20; iconColor: "#1D4ED8"
                                backgroundColor: "white"; borderColor: "#1D4ED8"; borderWidth: 2
                                spacing: 4; verticalPadding: 10; horizontalPadding: 14; cornerRadius: 10
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: otherLabels
        Column {
            spacing: 16
            Caption { text: "FillCircleLabel text right, text left; OutlineCircleLabel plain, gradient, no icon" }
            Row {
                spacing: 20
                Repeater {
                    model: [IconAlignment.Left, IconAlignment.Right]
                    FillCircleLabel {
                        required property int modelData
                        record: FillCircleLabelData {
                            text: "링크"; textColor: "#333"; font: gallery.body; icon: gallery.checkIcon; iconColor: "white"
                            iconSize: 12; iconAlignment: modelData; backgroundColor: "#3478F6"; size: 28; spacing: 8
                        }
                    }
                }
                OutlineCircleLabel {
                    record: OutlineCircleLabelData {
                        icon: gallery.checkIcon; iconColor: "#3478F6"; iconSize: 10; borderColor: "#3478F6"
                        backgroundColor: "white"; borderWidth: 1; size: 22
                    }
                }
                OutlineCircleLabel {
                    record: OutlineCircleLabelData {
                        text: "그라데이션"; textColor: "#333"; font: gallery.body; icon: gallery.checkIcon; iconColor: "white"
                        iconSize: 12; iconAlignment: IconAlignment.Right; border: warmFade; background: blueFade
                        borderWidth: 3; size: 28; spacing: 8
                    }
                }
                OutlineCircleLabel {
                    record: OutlineCircleLabelData { backgroundColor: "#E5484D"; borderColor: "black"; borderWidth: 2; size: 22 }
                }
            }
            Caption { text: "IconLabel and ImageLabel: picture left, right, top, bottom" }
            Row {
                spacing: 32
                Repeater {
                    model: [IconLabelAlignment.Left, IconLabelAlignment.Right, IconLabelAlignment.Top, IconLabelAlignment.Bottom]
                    Column {
                        required property int modelData
                        spacing: 16
                        IconLabel {
                            record: IconLabelData {
                                text: "홈"; textColor: "#333"; iconColor: "#3478F6"; font: gallery.body; icon: gallery.checkIcon
                                iconAlignment: modelData; size: 20; spacing: 4
                            }
                        }
                        ImageLabel {
                            record: ImageLabelData {
                                text: "OpenVPN\n프로토콜"; textColor: "#333"; font: gallery.body; image: gallery.checkIcon
                                imageAlignment: modelData; size: 20; spacing: 4
                            }
                        }
                    }
                }
            }
            Caption { text: "UnderlineLabel; in a 60 px slot it stays on one line" }
            Row {
                spacing: 24
                UnderlineLabel { record: UnderlineLabelData { text: "아이디/비밀번호 찾기"; color: "#666"; font: gallery.body; spacing: 2 } }
                Item {
                    width: 60; height: 30
                    UnderlineLabel { record: UnderlineLabelData { text: "좁은 곳에서도 한 줄"; color: "#E5484D"; font: gallery.bold; spacing: 4 } }
                }
            }
        }
    }

    component PopupCell: Column {
        property string caption
        default property alias popup: holder.data
        spacing: 8
        Caption { text: parent.caption }
        // Popups are shown over a screen; the grey stands for it, so a card without a shadow still shows.
        Rectangle { id: holder; width: 304; height: childrenRect.height + 48; color: "#EEF0F3" }
    }

    DivideOnePopupData {
        id: divideOneTitled
        dividerColor: "#E5E5E5"; backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 24; cornerRadius: 16
        title: "연결 실패"; titleColor: "#111"; titlePadding: 8; font: gallery.heavy; shadow: softShadow
    }
    DivideOnePopupData {
        id: divideOnePlain
        dividerColor: "#E5E5E5"; backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 24; cornerRadius: 16
        titleColor: "#111"; shadow: softShadow
    }
    DivideTwoPopupData {
        id: divideTwoRow
        dividerColor: "#E5E5E5"; dividerHeight: 24; buttonSpacing: 0; buttonAlignment: ButtonAlignment.Horizontal
        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 24; cornerRadius: 16
        title: "중복 연결"; titleColor: "#111"; titlePadding: 8; font: gallery.heavy; shadow: softShadow
    }
    DivideTwoPopupData {
        id: divideTwoColumn
        dividerColor: "#E5E5E5"; dividerHeight: 24; buttonSpacing: 0; buttonAlignment: ButtonAlignment.Vertical
        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 24; cornerRadius: 16
        title: "로그아웃"; titleColor: "#111"; titlePadding: 8; font: gallery.heavy; shadow: softShadow
    }

    Component {
        id: popupsDivided
        Grid {
            columns: 2
            spacing: 24
            PopupCell { caption: "DivideOnePopup, title"
                DivideOnePopup { x: 24; y: 24; width: 256; record: divideOneTitled; content: popupText; buttonLabel: popupOk } }
            PopupCell { caption: "DivideOnePopup, no title"
                DivideOnePopup { x: 24; y: 24; width: 256; record: divideOnePlain; content: popupText; buttonLabel: popupOk } }
            PopupCell { caption: "DivideTwoPopup, side by side"
                DivideTwoPopup { x: 24; y: 24; width: 256; record: divideTwoRow; content: popupText
                    leftButtonLabel: popupNo; rightButtonLabel: popupOk } }
            PopupCell { caption: "DivideTwoPopup, stacked"
                DivideTwoPopup { x: 24; y: 24; width: 256; record: divideTwoColumn; content: popupText
                    leftButtonLabel: popupNo; rightButtonLabel: popupOk } }
        }
    }

    FillBoxLabelData {
        id: roundButton
        text: "확인"; textColor: "white"; font: gallery.bold; verticalPadding: 12; horizontalPadding: 16
        backgroundColor: "#3478F6"; cornerRadius: 10
    }
    FillBoxLabelData {
        id: roundCancel
        text: "취소"; textColor: "#333"; font: gallery.bold; verticalPadding: 12; horizontalPadding: 16
        backgroundColor: "#F1F3F5"; cornerRadius: 10
    }
    Component { id: roundOk; FillBoxLabel { record: roundButton } }
    Component { id: roundNo; FillBoxLabel { record: roundCancel } }
    BasicOnePopupData {
        id: basicOne
        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: 20; contentSpacing: 20; cornerRadius: 16
        title: "알림"; titleColor: "#111"; titlePadding: 8; font: gallery.heavy; shadow: softShadow
    }
    BasicTwoPopupData {
        id: basicTwoRow
        buttonSpacing: 8; buttonAlignment: ButtonAlignment.Horizontal; backgroundColor: "white"
        horizontalPadding: 20; verticalPadding: 20; contentSpacing: 20; cornerRadius: 16
        title: "업데이트"; titleColor: "#111"; titlePadding: 8; font: gallery.heavy; shadow: softShadow
    }
    BasicTwoPopupData {
        id: basicTwoColumn
        buttonSpacing: 8; buttonAlignment: ButtonAlignment.Vertical; backgroundColor: "white"
        horizontalPadding: 20; verticalPadding: 20; contentSpacing: 20; cornerRadius: 16
        titleColor: "#111"; shadow: noShadow
    }

    Component {
        id: popupsBasic
        Grid {
            columns: 3
            spacing: 24
            PopupCell { caption: "BasicOnePopup"
                BasicOnePopup { x: 24; y: 24; width: 256; record: basicOne; content: popupText; buttonLabel: roundOk } }
            PopupCell { caption: "BasicTwoPopup, side by side"
                BasicTwoPopup { x: 24; y: 24; width: 256; record: basicTwoRow; content: popupText
                    leftButtonLabel: roundNo; rightButtonLabel: roundOk } }
            PopupCell { caption: "BasicTwoPopup, stacked, no title, clear shadow"
                BasicTwoPopup { x: 24; y: 24; width: 256; record: basicTwoColumn; content: popupText
                    leftButtonLabel: roundNo; rightButtonLabel: roundOk } }
        }
    }

    Component {
        id: popupsHeader
        Grid {
            columns: 3
            spacing: 24
            Repeater {
                model: [{ a: VerticalAlignment.Top, n: "top", pad: 20 }, { a: VerticalAlignment.Center, n: "center", pad: 36 }]
                PopupCell {
                    id: hcell
                    required property var modelData
                    caption: "HeaderOnePopup, " + modelData.n
                    HeaderOnePopupData {
                        id: headerData
                        // A centred header reaches into the card; the padding leaves it room.
                        backgroundColor: "white"; horizontalPadding: 20; verticalPadding: hcell.modelData.pad
                        contentSpacing: 16; cornerRadius: 16; title: "환영합니다"; titleColor: "#111"; titlePadding: 8
                        font: gallery.heavy; headerAlignment: hcell.modelData.a; shadow: softShadow
                    }
                    HeaderOnePopup { x: 24; y: 24; width: 256; record: headerData; header: badge; content: popupText
                        buttonLabel: roundOk }
                }
            }
            PopupCell {
                caption: "HeaderTwoPopup, center, stacked"
                HeaderTwoPopupData {
                    id: headerTwo
                    buttonSpacing: 8; buttonAlignment: ButtonAlignment.Vertical; backgroundColor: "white"
                    horizontalPadding: 20; verticalPadding: 36; contentSpacing: 16; cornerRadius: 16
                    titleColor: "#111"; headerAlignment: VerticalAlignment.Center; shadow: softShadow
                }
                HeaderTwoPopup { x: 24; y: 24; width: 256; record: headerTwo; header: badge; content: popupText
                    leftButtonLabel: roundNo; rightButtonLabel: roundOk }
            }
        }
    }

    Component {
        id: bottomSheets
        Row {
            spacing: 24
            BottomSheetCell { caption: "BasicBottomSheet"; withHeader: false }
            BottomSheetCell { caption: "HeaderBottomSheet, row 1 selected"; withHeader: true }
        }
    }

    component BottomSheetCell: Column {
        id: sheetCell
        property string caption
        property bool withHeader
        spacing: 8
        Caption { text: sheetCell.caption }
        Rectangle {
            width: 300; height: 340; color: "#F7F7F7"
            CustomText { x: 16; y: 16; style: gallery.body; text: "화면 내용"; color: "#333" }
            BasicBottomSheetItemData {
                id: rowEnable
                textColor: "#333"; font: gallery.body; backgroundColor: "white"; cornerRaius: 8; verticalPadding: 12
                horizontalPadding: 12; icon: gallery.checkIcon; iconColor: "#CCC"; iconAlignment: IconAlignment.Right
                iconSize: 16; spacing: 8
            }
            BasicBottomSheetItemData {
                id: rowSelect
                textColor: "#1D4ED8"; font: gallery.bold; backgroundColor: "#EEF4FF"; cornerRaius: 8; verticalPadding: 12
                horizontalPadding: 12; icon: gallery.checkIcon; iconColor: "#1D4ED8"; iconAlignment: IconAlignment.Right
                iconSize: 16; spacing: 8
            }
            HeaderBottomSheetData {
                id: sheetData
                dimmColor: "#66000000"; backgroundColor: "white"; cornerRadius: 20; horizontalPadding: 16
                topPadding: 12; bottomPadding: 20; headerPadding: 12
            }
            HeaderBottomSheet {
                isShow: true
                animationDuration: 0
                indexSelect: sheetCell.withHeader ? 1 : -1
                list: ["서울 고정 IP", "부산 고정 IP", "유동 IP"]
                record: sheetData
                enable: rowEnable
                select: rowSelect
                header: sheetCell.withHeader ? grabHandle : null
                item: Component { BasicBottomSheetItem {} }
            }
            // The edge of the screen the sheet belongs to.
            Rectangle { anchors.fill: parent; z: 10; color: "transparent"; border.color: "#D0D0D0" }
        }
    }
    Component { id: grabHandle; Rectangle { width: 40; height: 5; radius: 2.5; color: "#D0D0D0" } }

    Component {
        id: navigation
        Row {
            spacing: 24
            Column {
                spacing: 8
                Caption { text: "NavigationRootLayout, empty path: the root content" }
                NavigationRootLayout {
                    width: 260; height: 180; backgroundColor: "#F2F4F7"
                    content: Component { CustomText { style: gallery.bold; color: "#222"; text: "홈" } }
                    destination: navigationScreen
                }
            }
            Column {
                spacing: 8
                Caption { text: "NavigationRootLayout, path [\"공지\"]" }
                NavigationRootLayout {
                    width: 260; height: 180; backgroundColor: "#F2F4F7"
                    path: ["공지"]
                    content: Component { CustomText { style: gallery.bold; color: "#222"; text: "홈" } }
                    destination: navigationScreen
                    stack.pushEnter: null
                }
            }
            Column {
                spacing: 8
                Caption { text: "NavigationLayout" }
                NavigationLayout {
                    width: 260; height: 180; backgroundColor: "#1D2B53"
                    content: Component { CustomText { style: gallery.bold; color: "white"; text: "설정" } }
                }
            }
        }
    }
    Component {
        id: navigationScreen
        Rectangle {
            property var value
            color: "white"
            border.color: "#E5E5E5"
            CustomText { x: 16; y: 16; style: gallery.heavy; color: "#111"; text: String(parent.value) }
            CustomText { x: 16; y: 52; style: gallery.body; color: "#666"; text: "경로의 항목 하나가 화면 하나입니다." }
        }
    }

    Component {
        id: scrollView
        Row {
            spacing: 24
            Repeater {
                model: [{ y: 0, n: "at the top" }, { y: 420, n: "scrolled 420 px: the caller's marker shows" }]
                Column {
                    required property var modelData
                    spacing: 8
                    Caption { text: "ScrollUpScrollView, " + parent.modelData.n }
                    Item {
                        width: 260; height: 240
                        ScrollUpScrollView {
                            id: scroller
                            anchors.fill: parent
                            content: Component {
                                Column {
                                    Repeater {
                                        model: 20
                                        Rectangle {
                                            required property int index
                                            width: 260; height: 48; color: index % 2 ? "white" : "#F7F7F7"
                                            CustomText { x: 16; anchors.verticalCenter: parent.verticalCenter
                                                style: gallery.body; color: "#333"; text: "공지사항 " + (parent.index + 1) }
                                        }
                                    }
                                }
                            }
                            Component.onCompleted: scrollTo(parent.parent.modelData.y)
                        }
                        // The caller's marker, shown while the view says so.
                        Rectangle {
                            visible: scroller.isShowScrollUp
                            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 12
                            width: 40; height: 40; radius: 20; color: "#3478F6"
                            TintedImage { anchors.centerIn: parent; width: 18; height: 18; source: gallery.checkIcon; color: "white"; rotation: 180 }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: gif
        Row {
            spacing: 24
            Column {
                spacing: 8
                Caption { text: "GifWebView \"loading\"" }
                Rectangle {
                    width: 120; height: 120; color: "#EEF4FF"
                    GifWebView { anchors.fill: parent; anchors.margins: 20; folder: "qrc:/gallery/"; name: "loading" }
                }
            }
        }
    }

    readonly property string noticeHtml: "<p>안녕하세요, VORKA입니다.</p><p>12월 20일(금) 02:00부터 04:00까지 서버 점검이 "
        + "있습니다. 점검 중에는 <b>고정 IP</b> 회선의 연결이 잠시 끊어질 수 있습니다.</p><p>이용에 불편을 드려 죄송합니다.</p>"

    Component {
        id: webViews
        Row {
            spacing: 24
            Column {
                spacing: 8
                width: 300
                Caption { text: "HTMLContentViewer, as high as its page" }
                Rectangle {
                    width: 300; height: Math.max(1, notice.height); color: "#F7F8FA"
                    HTMLContentViewer {
                        id: notice
                        width: 300; height: documentHeight
                        htmlStr: gallery.noticeHtml; fontData: gallery.body; color: "#333"; margin: 16
                    }
                }
            }
            Column {
                spacing: 8
                width: 300
                Caption { text: "HTMLViewer, title, description and divider" }
                HTMLViewer {
                    width: 300; height: 300
                    htmlStr: gallery.noticeHtml; fontName: "SUIT-Medium"; textSize: 14
                    titleText: "서버 점검 안내"; titleSize: 18; titlePadding: 4
                    description: "2026.12.14"; descriptionSize: 12; descriptionPadding: 12; descriptionColor: "#888"
                    dividerColor: "#E5E5E5"; spacing: 12; margin: 16
                }
            }
            Column {
                spacing: 8
                width: 220
                Caption { text: "BasicWebView, a page" }
                BasicWebView { width: 220; height: 120; address: gallery.siteAddress }
                Caption { text: "ImageWebView, an image, no background" }
                Rectangle {
                    width: 220; height: 80; color: "#EEF4FF"
                    ImageWebView { anchors.fill: parent; address: gallery.siteAddress + "check.png" }
                }
                Caption { text: "BasicWebView, no web address: empty" }
                Rectangle {
                    width: 220; height: 60; border.color: "#DDD"
                    BasicWebView { anchors.fill: parent; anchors.margins: 1; address: "qrc:/gallery/check.png" }
                }
            }
            Column {
                spacing: 8
                width: 300
                Caption { text: "HTMLWebViewer, the app's text styles" }
                HTMLWebViewer {
                    width: 300; height: 300
                    htmlStr: gallery.noticeHtml; fontData: gallery.body; color: "#333"
                    titleText: "서버 점검 안내"; titleFont: gallery.heavy; titleColor: "#111"; titlePadding: 4
                    description: "2026.12.14"; descriptionFont: gallery.body; descriptionColor: "#888"
                    descriptionPadding: 12; dividerColor: "#E5E5E5"; spacing: 12; margin: 16
                }
            }
        }
    }
}
