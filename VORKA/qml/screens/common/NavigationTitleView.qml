import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme

// The bar of a screen reached through the navigation stack: a back arrow with the title (or the title
// alone), and the refresh button when the screen shows one. The back button asks the owner to
// close the screen and then hides the bar while it leaves.
Item {
    id: root

    // Absent (undefined or null): no title.
    property var title
    property bool isShowPrev: false
    // Whether the refresh button shows; a click on it asks the owner to refresh.
    property bool isShowRefresh: false
    property real iconSize: 24
    property color iconColor: Theme.gray50
    property real horizontal: 30
    property color background: "transparent"

    readonly property bool hasTitle: title !== undefined && title !== null
    property bool isShow: true

    signal backRequested()
    signal refreshRequested()

    implicitWidth: row.implicitWidth + 2 * horizontal
    implicitHeight: row.implicitHeight
    opacity: isShow ? 1 : 0

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    RowLayout {
        id: row
        x: root.horizontal
        width: root.width - 2 * root.horizontal
        spacing: 6

        StatusButton {
            objectName: "backButton"
            Accessible.name: qsTrId("Back")
            visible: root.isShowPrev
            animationDuration: 100
            label: backLabel
            press: backLabelHovered
            hover: backLabelHovered
            onClicked: {
                root.backRequested()
                root.isShow = false
            }
        }
        CustomText {
            objectName: "title"
            visible: !root.isShowPrev && root.hasTitle
            style: Theme.bold14
            color: Theme.gray95
            text: root.hasTitle ? root.title : ""
        }
        Item { Layout.fillWidth: true }
        RefreshButton {
            visible: root.isShowRefresh
            onClicked: root.refreshRequested()
        }
    }

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component BackLabel: Row {
        property color tint
        spacing: 6
        TintedImage {
            anchors.verticalCenter: parent.verticalCenter
            width: root.iconSize
            height: root.iconSize
            source: Theme.image("Arrow_Left")
            color: parent.tint
        }
        CustomText {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hasTitle
            style: Theme.bold14
            color: Theme.gray95
            text: root.hasTitle ? root.title : ""
        }
    }
    Component {
        id: backLabel
        BackLabel { tint: root.iconColor }
    }
    Component {
        id: backLabelHovered
        BackLabel { tint: Theme.gray60 }
    }
    // qmllint enable unqualified
}
