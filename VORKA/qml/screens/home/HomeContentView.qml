import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The home screen's two columns: the member's services (500 wide) and the service's notices (320 wide,
// in a card 382 high) above the button to the web site. Each column's title links to its full tab. When
// either list failed, one error card stands in for both columns. Neither column pages: the lists show the
// rows of their first page, clipped.
Item {
    id: root

    required property VPNListViewModel vpnViewModel
    required property NoticeListViewModel announceViewModel
    property real spacing: 10
    property real topSpace: 25
    property real bottomSpace: 15
    property real horizontal: 15

    readonly property bool isError: vpnViewModel.viewStatus === VPNListViewModel.Error
                                    || announceViewModel.viewStatus === NoticeListViewModel.Error
    readonly property alias serviceColumn: serviceColumn
    readonly property alias noticeColumn: noticeColumn
    readonly property alias noticeCard: noticeCard

    ErrorCard {
        visible: root.isError
        anchors.fill: parent
        horizontal: 30
        topSpace: 25
        bottomSpace: 25
    }

    RowLayout {
        id: columns
        objectName: "columns"
        visible: !root.isError
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.topSpace
        height: root.height - root.topSpace - root.bottomSpace
        spacing: 0

        ColumnLayout {
            id: serviceColumn
            objectName: "serviceColumn"
            Layout.preferredWidth: 500
            Layout.fillHeight: true
            spacing: root.spacing + 2

            HomeTitleRow {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                title: qsTrId("Tab_Service")
                linkName: "serviceLink"
                onLinkClicked: RootController.openTab(Tab.Vpn)
            }
            // The compact list clips to the column and never pages: the full list does. The clip reaches up
            // through the spacing under the title, which is empty, so the first card's shadow shows whole.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Item {
                    objectName: "homeServiceClip"
                    y: -serviceColumn.spacing
                    width: parent.width
                    height: parent.height - y
                    clip: true
                    VPNListContentView {
                        objectName: "homeServiceList"
                        y: serviceColumn.spacing
                        width: parent.width
                        height: parent.height - y
                        isMini: true
                        viewModel: root.vpnViewModel
                    }
                }
            }
        }

        ColumnLayout {
            id: noticeColumn
            objectName: "noticeColumn"
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            spacing: root.spacing

            HomeTitleRow {
                id: noticeTitle
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                title: qsTrId("Tab_Notice")
                linkName: "noticeLink"
                onLinkClicked: RootController.openTab(Tab.Notice)
            }
            Item {
                id: noticeCard
                objectName: "noticeCard"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.preferredHeight: 382
                CardBackground {
                    anchors.fill: parent
                }
                NoticeListContentView {
                    anchors.fill: parent
                    anchors.margins: 20
                    clip: true
                    viewModel: root.announceViewModel
                    isMini: true
                }
            }
            T.AbstractButton {
                id: homepage
                objectName: "homepageButton"
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                // 20 above and below the label where the column has the room; in the window's 512-point
                // tab area it gives up some of that rather than run past the bottom padding.
                Layout.preferredHeight: Math.max(homepageRow.implicitHeight + 2 * 10, Math.min(implicitHeight,
                    root.height - root.topSpace - root.bottomSpace - noticeTitle.implicitHeight - 382
                    - 2 * noticeColumn.spacing))
                padding: 0
                implicitHeight: homepageRow.implicitHeight + 2 * 20
                // No style replaces this content item, so it is made with the control anyway and its id costs nothing.
                contentItem: Rectangle { // qmllint disable deferred-property-id
                    radius: 15
                    color: Theme.primaryMain
                    opacity: homepage.down ? 0.8 : 1
                    RowLayout {
                        id: homepageRow
                        x: 20
                        width: parent.width - 2 * 20
                        anchors.verticalCenter: parent.verticalCenter
                        CustomText {
                            style: Theme.extraBold14
                            color: Theme.white
                            text: qsTrId("Go_To_Homepage")
                        }
                        Item { Layout.fillWidth: true }
                        OutlineCircleLabel { record: Theme.linkIconSecondary }
                    }
                }
                onClicked: RootController.openHomepage()
            }
            Item { Layout.fillHeight: true }
        }
    }
}
