import QtQuick
import Design

// One page per component, each showing its states side by side.
Rectangle {
    id: gallery

    required property url checkIcon
    property int page: 0
    readonly property var pageNames: ["text-styles", "checkbox", "buttons", "highlight-texts", "dividers",
        "shapes", "indicator"]
    readonly property var pageComponents: [textStyles, checkbox, buttons, highlightTexts, dividers, shapes,
        indicator]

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
}
