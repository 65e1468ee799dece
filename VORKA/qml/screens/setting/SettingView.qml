import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The settings screen: the title bar with the VPN reset button over the settings card, and the open key
// list laid over the card 6 points under its box. One list is open at a time; choosing a key, changing
// a key or clicking anywhere that no button or row takes closes it. Nothing is stored before save.
Item {
    id: root
    objectName: "settingView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("Setting")

    property real spacing: 10
    property real horizontal: 30
    property real vertical: 25
    property color background: Theme.primaryBase
    property real dropdownWidth: 140
    property real dropdownHeight: 134

    readonly property SettingViewModel viewModel: ScreenModels.setting(root)
    readonly property alias content: content
    readonly property alias connectList: connectList
    readonly property alias disconnectList: disconnectList

    function closeLists() {
        viewModel.isShowConnectList = false
        viewModel.isShowDisconnectList = false
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    // Under everything: the clicks that no button and no list row takes.
    MouseArea {
        objectName: "outsideArea"
        anchors.fill: parent
        onClicked: root.closeLists()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: root.horizontal
        anchors.rightMargin: root.horizontal
        anchors.topMargin: root.vertical
        anchors.bottomMargin: root.vertical
        spacing: root.spacing

        ContentTitleView {
            objectName: "titleBar"
            Layout.fillWidth: true
            title: qsTrId("Setting")
            // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
            // qmllint disable unqualified
            content: Component {
                RowLayout {
                    spacing: 0
                    Item { Layout.fillWidth: true }
                    StatusButton {
                        objectName: "resetButton"
                        animationDuration: 100
                        label: OutlineBoxLabel { record: Theme.vpnResetButton; width: implicitWidth }
                        press: OutlineBoxLabel { record: Theme.vpnResetButtonPressed; width: implicitWidth }
                        hover: OutlineBoxLabel { record: Theme.vpnResetButtonPressed; width: implicitWidth }
                        onClicked: root.viewModel.showResetPopup()
                    }
                }
            }
            // qmllint enable unqualified
        }

        Item {
            objectName: "layers"
            Layout.fillWidth: true
            Layout.fillHeight: true

            SettingContentView {
                id: content
                objectName: "settingContent"
                anchors.fill: parent
                viewModel: root.viewModel
                dropdownWidth: root.dropdownWidth
                onAutoLoginToggleRequested: root.viewModel.isAutoLogin = !root.viewModel.isAutoLogin
                onStartupToggleRequested: root.viewModel.isCheckStartup = !root.viewModel.isCheckStartup
                onConnectListToggleRequested: {
                    root.viewModel.isShowConnectList = !root.viewModel.isShowConnectList
                    root.viewModel.isShowDisconnectList = false
                }
                onDisconnectListToggleRequested: {
                    root.viewModel.isShowConnectList = false
                    root.viewModel.isShowDisconnectList = !root.viewModel.isShowDisconnectList
                }
                onSaveRequested: root.viewModel.save()
            }

            KeyList {
                id: connectList
                objectName: "connectList"
                visible: root.viewModel.isShowConnectList
                frame: content.connectDropdownRect
                indexSelect: root.viewModel.indexConnect
                onIndexSelectRequested: index => root.viewModel.indexConnect = index
                onTapped: root.viewModel.isShowConnectList = false
            }
            KeyList {
                id: disconnectList
                objectName: "disconnectList"
                visible: root.viewModel.isShowDisconnectList
                frame: content.disconnectDropdownRect
                indexSelect: root.viewModel.indexDisconnect
                onIndexSelectRequested: index => root.viewModel.indexDisconnect = index
                onTapped: root.viewModel.isShowDisconnectList = false
            }
        }
    }

    // A key list under its box, where the card reports the box to be.
    // qmllint disable unqualified
    component KeyList: BoxDropdownList {
        property rect frame
        x: content.x + frame.x
        y: content.y + frame.y + frame.height + 6
        width: root.dropdownWidth
        height: root.dropdownHeight
        list: root.viewModel.keyList
        record: Theme.shortcutDropdownList
        maxHeight: root.dropdownHeight
    }
    // qmllint enable unqualified

    // Any change of a key closes its list.
    Connections {
        target: root.viewModel
        function onIndexConnectChanged() { root.viewModel.isShowConnectList = false }
        function onIndexDisconnectChanged() { root.viewModel.isShowDisconnectList = false }
    }
}
