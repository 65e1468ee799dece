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
                    destination: AppManager.tabRoot
                    isActive: layout.stack.depth === 1
                }
            }
            destination: Component {
                ScreenHost {
                    // The path's entry as the stack holds it, which it compares by identity.
                    required property var value
                    objectName: "destination"
                    destination: value
                    isActive: StackView.status === StackView.Active
                }
            }
        }
    }
    WindowSize {}

    Component.onCompleted: RootController.adoptMemberType()

    // Where a tab's root or a pushed destination is drawn, on the screens' background: the screen of the
    // destination's kind, made for that destination. The empty destination leaves the area empty.
    component ScreenHost: Rectangle {
        id: host
        required property navigation destination
        // The host is the page in front of the stack.
        property bool isActive: true
        color: Theme.primaryBase

        Loader {
            objectName: "screen"
            anchors.fill: parent
            sourceComponent: {
                switch (host.destination.kind) {
                case Navigation.Home:
                    return homeScreen
                case Navigation.ServiceList:
                    return serviceList
                case Navigation.ServiceDetail:
                    return serviceDetail
                case Navigation.NoticeList:
                    return noticeListScreen
                case Navigation.NoticeDetail:
                    return noticeDetailScreen
                case Navigation.Setting:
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
                destination: host.destination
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
            NoticeDetailView { destination: host.destination }
        }
        Component {
            id: settingScreen
            SettingView {}
        }
    }
}
