import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.Window
import VORKA.Screens

// The bar across the top of the main screens: the logo, the five tab items and the member's ID, which
// signs out after a question. Selecting a tab empties the navigation stack first.
Rectangle {
    id: root
    objectName: "tabBar"

    property real spacing: 25
    property real vertical: 18
    property real horizontal: 30
    property color background: Theme.white

    readonly property bool isMain: AppManager.userMemberType === "main"

    // No room is kept above the row for a title bar laid over the content: the window manager draws
    // the window's title bar outside the 860 x 612, and the room would push the service detail's card
    // past the window's bottom.
    implicitHeight: 2 * vertical + row.implicitHeight
    color: background

    RowLayout {
        id: row
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        spacing: 40

        Image {
            objectName: "logo"
            Layout.preferredWidth: 80
            Layout.preferredHeight: 20
            fillMode: Image.PreserveAspectFit
            source: Theme.image("App_Full_Logo")
            sourceSize.width: 160
            sourceSize.height: 40
        }

        Row {
            objectName: "tabItems"
            spacing: root.spacing

            TabButton {
                objectName: "tab.home"
                visible: root.isMain
                text: qsTrId("Home")
                highlighted: AppManager.currentTab === Tab.Home
                onClicked: RootController.openTab(Tab.Home)
            }
            // Not a button for sub members: the home screen is the main members'.
            CustomText {
                objectName: "tab.homeInactive"
                visible: !root.isMain
                style: Theme.bold14
                color: Theme.gray50
                text: qsTrId("Home")
            }
            TabButton {
                objectName: "tab.vpn"
                text: qsTrId("Tab_Service")
                highlighted: AppManager.currentTab === Tab.Vpn
                onClicked: RootController.openTab(Tab.Vpn)
            }
            TabButton {
                objectName: "tab.notice"
                text: qsTrId("Tab_Notice")
                highlighted: AppManager.currentTab === Tab.Notice
                onClicked: RootController.openTab(Tab.Notice)
            }
            TabButton {
                objectName: "tab.homepage"
                text: qsTrId("Homepage")
                dot: true
                onClicked: RootController.openHomepage()
            }
            TabButton {
                objectName: "tab.setting"
                text: qsTrId("Tab_Setting")
                highlighted: AppManager.currentTab === Tab.Setting
                onClicked: RootController.openTab(Tab.Setting)
            }
        }

        Item { Layout.fillWidth: true }

        BasicButton {
            objectName: "accountButton"
            Accessible.name: qsTrId("Logout")
            focusPolicy: Qt.StrongFocus
            contentItem: ImageLabel {
                record: ImageLabelData {
                    text: AppManager.username
                    textColor: Theme.gray95
                    font: Theme.bold14
                    image: Theme.image("User")
                    imageAlignment: IconLabelAlignment.Right
                    size: 24
                    spacing: 10
                }
            }
            onClicked: RootController.confirmLogout()
        }
    }
}
