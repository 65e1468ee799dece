import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The screen of one line: the title bar (back for a main member, refresh always) over the white card
// with the line's information, the protocol choice and the action button. While it is the page in
// front it carries the connect shortcut: option plus the member's connect key.
Item {
    id: root
    objectName: "vpnDetailView"
    Accessible.role: Accessible.Pane
    Accessible.name: root.subID

    // The line's destination; the screen is made for it. Qt 6.4's qmllint resolves no value type of a
    // C++ module.
    required property navigation destination // qmllint disable import
    readonly property string subID: viewModel.subID
    property real spacing: 10
    property real horizontal: 30
    property real vertical: 25
    property color background: Theme.primaryBase
    // Whether this screen is the page of the navigation stack in front.
    property bool isActive: true

    readonly property VPNDetailViewModel viewModel: ScreenModels.serviceDetail(root, root.destination) // qmllint disable type
    readonly property bool hasLine: viewModel.hasLine
    readonly property bool shortcutUsable: AppManager.connectShortcut.length > 0 && isActive
                                           && !AppManager.isRootPopup && !viewModel.isDisableButton

    // Option + the connect key: toggles a loaded line that has not ended. A press while the button is
    // off or a popup is up would start a second flow beside the running one, so it is dropped.
    function shortcutAction() {
        if (!viewModel.isLive || viewModel.isDisableButton || AppManager.isRootPopup)
            return
        viewModel.toggleConnection()
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: root.vertical
        anchors.bottomMargin: root.vertical
        spacing: root.spacing

        NavigationTitleView {
            objectName: "titleBar"
            Layout.fillWidth: true
            title: qsTrId("Tab_Service")
            isShowPrev: AppManager.userMemberType === "main"
            isShowRefresh: true
            iconSize: 24
            iconColor: Theme.gray50
            horizontal: 30
            background: "transparent"
            onBackRequested: NavigationManager.back()
            onRefreshRequested: root.viewModel.load()
        }
        VPNDetailContentView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Never shorter than what it holds: in a low window the card runs on past the edge.
            Layout.minimumHeight: implicitHeight
            Layout.leftMargin: root.horizontal
            Layout.rightMargin: root.horizontal
            subID: root.subID
            viewModel: root.viewModel
        }
    }

    Shortcut {
        objectName: "connectShortcut"
        enabled: root.shortcutUsable
        sequence: AppManager.connectShortcut.length > 0 ? "Alt+" + AppManager.connectShortcut.toUpperCase() : ""
        context: Qt.WindowShortcut
        onActivated: root.shortcutAction()
    }

    Component.onCompleted: viewModel.onAppear()
}
