import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Screens

// The notices of a NoticeListViewModel: the empty text, the rows or the network-error card. The full form
// scrolls and asks for the next page when its last row comes into view; the compact form (the home
// screen's card) shows the rows it holds from the top, clipped by its owner, and never pages. A tap on a
// row opens that notice.
Item {
    id: root

    required property NoticeListViewModel viewModel
    property bool isMini: false
    property real spacing: 10
    property real horizontal: 30
    property real vertical: 10
    property real bottomSpace: 25
    property color background: "transparent"
    property real cornerRadius: 15

    readonly property Item listView: listLoader.item

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    CustomText {
        objectName: "emptyText"
        visible: root.viewModel.viewStatus === NoticeListViewModel.Empty
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        style: Theme.medium13
        color: Theme.gray60
        text: qsTrId("Announcement_Empty")
    }

    ErrorCard {
        visible: root.viewModel.viewStatus === NoticeListViewModel.Error
        anchors.fill: parent
        horizontal: 30
        topSpace: 10
        bottomSpace: 25
    }

    component NoticeRow: T.AbstractButton {
        id: button
        required property int index
        // The notice's screen, which carries its number whole.
        required property navigation destination
        required property string title
        required property string registDate
        objectName: "noticeRow" + index
        Accessible.name: title
        padding: 0
        hoverEnabled: true
        implicitHeight: item.implicitHeight
        contentItem: NoticeListItemView {
            id: item
            title: button.title
            registDate: button.registDate
            isPress: button.down
            isMini: root.isMini
        }
        onClicked: NavigationManager.push(button.destination)
    }

    Loader {
        id: listLoader
        anchors.fill: parent
        active: root.viewModel.viewStatus === NoticeListViewModel.List
        sourceComponent: root.isMini ? compactList : fullList
    }

    Component {
        id: fullList
        ListView {
            id: view
            objectName: "noticeList"
            clip: true
            // A row "appears" when it is laid out in view, not ahead of it.
            cacheBuffer: 0
            spacing: root.spacing
            topMargin: root.vertical
            bottomMargin: root.vertical + root.bottomSpace
            boundsBehavior: Flickable.StopAtBounds
            model: root.viewModel.rows
            delegate: NoticeRow {
                x: root.horizontal
                width: view.width - 2 * root.horizontal
                // A row "appears" when it is made: the last one asks for the next page.
                Component.onCompleted: root.viewModel.rowShown(index)
            }
            footer: Item {
                width: view.width
                height: loading.visible ? 40 + 2 * 20 : 0
                GifWebView {
                    id: loading
                    objectName: "nextPageLoading"
                    visible: !root.viewModel.isRefresh && root.viewModel.status === RequestStatus.Requesting
                    anchors.centerIn: parent
                    width: 71
                    height: 40
                    name: "Loading"
                }
            }
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "scrollBar"
                policy: view.contentHeight > view.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
            }
        }
    }

    Component {
        id: compactList
        Item {
            objectName: "noticeList"
            clip: true
            Column {
                width: parent.width
                spacing: 18
                Repeater {
                    model: root.viewModel.rows
                    delegate: NoticeRow {
                        width: parent.width
                    }
                }
            }
        }
    }
}
