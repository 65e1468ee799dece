import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The home tab: loads the services and the notices together when it is shown, under one loading layer
// that stays while both still load. The services' view model reloads itself on "List_Reset" and
// "List_Refresh".
Item {
    id: root
    objectName: "homeView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("Home")

    property color background: Theme.primaryBase

    readonly property VPNListViewModel vpnViewModel: ScreenModels.serviceList(root)
    readonly property NoticeListViewModel announceViewModel: ScreenModels.noticeList(root)
    readonly property bool isLoading: vpnViewModel.isShowIndicator && announceViewModel.isShowIndicator
    readonly property alias content: content

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    HomeContentView {
        id: content
        anchors.fill: parent
        vpnViewModel: root.vpnViewModel
        announceViewModel: root.announceViewModel
    }
    LoadingCover {
        anchors.fill: parent
        visible: root.isLoading
        color: root.background
    }

    Component.onCompleted: {
        vpnViewModel.load()
        announceViewModel.load()
    }
}
