import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The service list screen: the title bar with its refresh button over the list body, and the
// "Primary_Base" cover with the loading animation while the view model shows its indicator. It loads
// the first page when it comes into view with no line held.
Item {
    id: root
    objectName: "vpnListView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("Tab_Service")

    property real spacing: 0
    property real horizontal: 30
    property real vertical: 0
    property real topPadding: 25
    property real bottomPadding: 15
    property color background: Theme.primaryBase
    // Whether this screen is the page of the navigation stack in front.
    property bool isActive: true

    readonly property VPNListViewModel viewModel: ScreenModels.serviceList(root)
    readonly property alias content: content

    function refreshWithIndicator() {
        viewModel.refreshPage(true)
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: root.vertical + root.topPadding
        anchors.bottomMargin: root.vertical
        spacing: root.spacing

        ContentTitleView {
            objectName: "titleBar"
            Layout.fillWidth: true
            Layout.leftMargin: root.horizontal
            Layout.rightMargin: root.horizontal
            title: qsTrId("Tab_Service")
            isShowRefresh: true
            onRefreshRequested: root.refreshWithIndicator()
            content: Component { Item {} }
        }
        VPNListContentView {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
        }
    }

    // Covers the whole screen, title bar included, and takes the clicks meant for what lies beneath.
    Rectangle {
        objectName: "cover"
        anchors.fill: parent
        visible: root.viewModel.isShowIndicator
        color: Theme.primaryBase
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
        LoadingIndicator {
            anchors.centerIn: parent
        }
    }

    // The desktop's refresh command reloads without the cover.
    Shortcut {
        objectName: "refreshShortcut"
        enabled: root.isActive
        sequences: [StandardKey.Refresh]
        context: Qt.WindowShortcut
        onActivated: root.viewModel.refreshPage(false)
    }

    Component.onCompleted: {
        if (viewModel.rows.count === 0)
            viewModel.refreshPage(true)
    }
}
