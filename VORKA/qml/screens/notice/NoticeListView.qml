import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The notices screen: the title bar with its refresh button over the notices, fifteen at a time. The
// first appearance loads them under the loading layer; a screen that still holds rows (the way back from
// a notice) keeps them and asks for nothing.
Item {
    id: root
    objectName: "noticeListView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("Announcement")

    property real spacing: 0
    property real horizontal: 30
    property real vertical: 25
    property real topSpace: 25
    property color background: Theme.primaryBase

    readonly property NoticeListViewModel viewModel: ScreenModels.noticeList(root)
    readonly property alias content: content

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: root.topSpace
        spacing: root.spacing

        ContentTitleView {
            objectName: "titleBar"
            Layout.fillWidth: true
            Layout.leftMargin: root.horizontal
            Layout.rightMargin: root.horizontal
            title: qsTrId("Announcement")
            isShowRefresh: true
            onRefreshRequested: root.viewModel.refreshPage(true)
            content: Component { Item {} }
        }
        NoticeListContentView {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
        }
    }

    LoadingCover {
        anchors.fill: parent
        visible: root.viewModel.isShowIndicator
        color: Theme.primaryBase
    }

    Component.onCompleted: {
        if (viewModel.rows.count === 0)
            viewModel.refreshPage(true)
    }
}
