import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Design
import VORKA.Theme
import VORKA.App
import VORKA.Window
import VORKA.Screens

// The signed-in member's screens: the tab bar over one navigation stack whose root is the current tab's
// screen and whose pushed entries follow NavigationManager.path. A sub member (or one without a stored
// type) opens on the service tab, which shows the detail of the member's one line.
Item {
    id: root
    objectName: "tabNavigationView"

    // Which screen the current tab shows: its name and the line it is about ("" for an empty root).
    readonly property string tabScreen: {
        switch (AppManager.currentTab) {
        case Tab.Home:
            return "home"
        case Tab.Vpn:
            return AppManager.userMemberType === "sub" ? "serviceDetail"
                 : AppManager.userMemberType === "main" ? "serviceList" : ""
        case Tab.Notice:
            return "noticeList"
        case Tab.Setting:
            return "setting"
        }
        return ""
    }
    readonly property string tabSubID: tabScreen === "serviceDetail" ? AppManager.username : ""
    readonly property alias stack: layout.stack

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBarView {
            Layout.fillWidth: true
        }

        NavigationRootLayout {
            id: layout
            objectName: "navigationStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            path: NavigationManager.path
            backgroundColor: Theme.white
            isFullBackground: true
            content: Component {
                ScreenHost {
                    objectName: "tabContent"
                    width: layout.width
                    height: layout.height
                    screen: root.tabScreen
                    subID: root.tabSubID
                    isActive: layout.stack.depth === 1
                }
            }
            destination: Component {
                ScreenHost {
                    required property var value
                    objectName: "destination"
                    screen: ["serviceList", "serviceDetail", "noticeList", "noticeDetail", "setting"][value.kind]
                    subID: value.subID
                    no: value.no
                    isActive: StackView.status === StackView.Active
                }
            }
        }
    }
    WindowSize {}

    Component.onCompleted: RootController.adoptMemberType()

    // Where a tab's screen or a pushed destination is drawn, on the screens' background. Screens not
    // built yet leave the area empty.
    component ScreenHost: Rectangle {
        id: host
        property string screen
        property string subID
        property real no: 0
        // The host is the page in front of the stack.
        property bool isActive: true
        color: Theme.primaryBase

        Loader {
            objectName: "screen"
            anchors.fill: parent
            sourceComponent: {
                switch (host.screen) {
                case "home":
                    return homeScreen
                case "serviceList":
                    return serviceList
                case "serviceDetail":
                    return serviceDetail
                case "noticeList":
                    return noticeListScreen
                case "noticeDetail":
                    return noticeDetailScreen
                case "setting":
                    return settingScreen
                }
                return null
            }
        }
        Component {
            id: serviceList
            VPNListView {
                isActive: host.isActive
            }
        }
        Component {
            id: serviceDetail
            VPNDetailView {
                subID: host.subID
                isActive: host.isActive
            }
        }
        Component {
            id: homeScreen
            HomeView {}
        }
        Component {
            id: noticeListScreen
            NoticeListView {}
        }
        Component {
            id: noticeDetailScreen
            NoticeDetailView { no: host.no }
        }
        Component {
            id: settingScreen
            SettingView {}
        }
    }
}
