import QtQuick
import QtQuick.Controls
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Screens

// The body of the service list: nothing, the network-error card or the rows (the line in use, the
// enabled lines, the ended lines), with the bottom loader while a further page loads. The next page is
// asked for when the last row comes into view. In the compact form (the home screen's) the rows stand
// in a plain column without a scroll area, and it never pages: every row of a plain column counts as
// shown, so the last-row rule would load every page in a chain.
Item {
    id: root
    objectName: "vpnListContentView"

    property VPNListViewModel viewModel
    property bool isMini: false
    property real spacing: 10
    property real horizontal: 30
    property real vertical: 10
    property real bottomPadding: 15
    property color background: "transparent"

    readonly property real rowsHorizontal: isMini ? 10 : horizontal
    readonly property real rowsTop: isMini ? 0 : vertical
    readonly property real rowsBottom: isMini ? 10 : vertical + bottomPadding
    readonly property int viewStatus: viewModel ? viewModel.viewStatus : VPNListViewModel.Empty
    readonly property bool isLoadingPage: viewModel !== null && !viewModel.isRefresh
                                          && viewModel.status === RequestStatus.Requesting
    readonly property ServiceListModel rows: viewModel ? viewModel.rows : null
    readonly property Item listView: listLoader.item && !isMini ? listLoader.item : null

    implicitHeight: viewStatus === VPNListViewModel.List && listLoader.item ? listLoader.item.implicitHeight
                  : viewStatus === VPNListViewModel.Error ? errorCard.implicitHeight + 35 : 0

    // A row of the full list came into view; the view model decides about the next page.
    function rowAppeared(index) {
        if (viewModel)
            viewModel.rowShown(index)
    }

    function open(subID) {
        NavigationManager.push(NavigationManager.serviceDetail(subID))
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    Loader {
        id: listLoader
        objectName: "rowsArea"
        anchors.fill: parent
        active: root.viewStatus === VPNListViewModel.List
        sourceComponent: root.isMini ? column : scrolling
    }

    Item {
        id: errorArea
        objectName: "errorCard"
        visible: root.viewStatus === VPNListViewModel.Error
        anchors.fill: parent
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.topMargin: 10
        anchors.bottomMargin: 25

        Item {
            id: errorCard
            anchors.fill: parent
            implicitHeight: errorView.implicitHeight + 60
            CardShadow {
                radius: 15
            }
            Rectangle {
                anchors.fill: parent
                radius: 15
                color: "white"
            }
            NetworkErrorView {
                id: errorView
                anchors.fill: parent
            }
        }
    }

    Item {
        objectName: "contentLoading"
        anchors.fill: parent
        visible: root.viewModel !== null && root.viewModel.isShowIndicator
        Rectangle {
            anchors.fill: parent
            color: root.background
        }
        LoadingIndicator {
            anchors.centerIn: parent
        }
    }

    Component {
        id: scrolling
        ListView {
            id: list
            objectName: "rowsList"
            clip: true
            spacing: root.spacing
            topMargin: root.rowsTop
            bottomMargin: root.rowsBottom
            boundsBehavior: Flickable.StopAtBounds
            model: rows
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            delegate: VPNListRow {
                required property int index
                objectName: "row" + index
                x: root.rowsHorizontal
                width: list.width - 2 * root.rowsHorizontal
                // Only a row inside the visible area counts; the view also makes rows beyond it.
                inView: y + height > list.contentY && y < list.contentY + list.height
                onOpenRequested: (subID) => root.open(subID)
                onAppeared: root.rowAppeared(index)
            }
            footer: Item {
                width: list.width
                height: root.isLoadingPage ? 80 + root.spacing : 0
                LoadingIndicator {
                    objectName: "bottomLoader"
                    visible: root.isLoadingPage
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: root.spacing
                }
            }
        }
    }

    Component {
        id: column
        Item {
            implicitHeight: stack.implicitHeight + root.rowsTop + root.rowsBottom
            Column {
                id: stack
                x: root.rowsHorizontal
                y: root.rowsTop
                width: parent.width - 2 * root.rowsHorizontal
                spacing: root.spacing
                Repeater {
                    model: rows
                    delegate: VPNListRow {
                        required property int index
                        objectName: "row" + index
                        width: stack.width
                        onOpenRequested: (subID) => root.open(subID)
                    }
                }
                LoadingIndicator {
                    objectName: "bottomLoader"
                    visible: root.isLoadingPage
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }
}
