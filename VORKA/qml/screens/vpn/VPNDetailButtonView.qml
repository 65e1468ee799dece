import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels

// The action button of the detail card: apply for a line, connect, disconnect, disconnect only, or
// nothing, as the view model offers it from the connection state its presses read. Off while the view
// model says so (apply excepted).
Item {
    id: root
    objectName: "vpnDetailButtonView"

    property VPNDetailViewModel viewModel
    property string subID
    property real spacingRadioButton: 0
    property real spacing: 10
    property real horizontal: 20
    property real vertical: 0
    property real bottomPadding: 20
    property color background: Theme.white

    readonly property int kind: viewModel ? viewModel.buttonStatus : VPNDetailViewModel.Disconnect
    readonly property bool isDisabled: viewModel !== null && viewModel.isDisableButton
    readonly property Item button: loader.item as Item

    implicitHeight: 2 * vertical + (kind === VPNDetailViewModel.Empty || !button ? 0
                                                                                : button.implicitHeight + bottomPadding)

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    Loader {
        id: loader
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        sourceComponent: root.kind === VPNDetailViewModel.ServiceApply ? serviceApply
                       : root.kind === VPNDetailViewModel.Connect ? connect
                       : root.kind === VPNDetailViewModel.Disconnect ? disconnect
                       : root.kind === VPNDetailViewModel.OnlyDisconnect ? onlyDisconnect : null
    }

    // An ended line: the fixed-IP payment page, whatever the line's type.
    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    Component {
        id: serviceApply
        BasicButton {
            objectName: "serviceApplyButton"
            Accessible.name: Theme.serviceApplyButton.text
            focusPolicy: Qt.TabFocus
            contentItem: OutlineBoxLabel { record: Theme.serviceApplyButton }
            onClicked: root.viewModel.applyService()
        }
    }
    Component {
        id: connect
        StatusButton {
            id: button
            objectName: "connectButton"
            Accessible.name: Theme.connectButton.text
            enabled: !root.isDisabled
            focusPolicy: Qt.TabFocus
            animationDuration: 100
            label: OutlineBoxLabel { record: Theme.connectButton; width: button.width }
            press: OutlineBoxLabel { record: Theme.connectButtonPressed; width: button.width }
            hover: OutlineBoxLabel { record: Theme.connectButtonPressed; width: button.width }
            onClicked: root.viewModel.toggleConnection()
        }
    }
    Component {
        id: disconnect
        StatusButton {
            id: button
            objectName: "disconnectButton"
            Accessible.name: Theme.disconnectOutlineButton.text
            enabled: !root.isDisabled
            focusPolicy: Qt.TabFocus
            animationDuration: 100
            label: OutlineBoxLabel { record: Theme.disconnectOutlineButton; width: button.width }
            press: OutlineBoxLabel { record: Theme.disconnectButton; width: button.width }
            hover: OutlineBoxLabel { record: Theme.disconnectButton; width: button.width }
            onClicked: root.viewModel.disconnectLine()
        }
    }
    Component {
        id: onlyDisconnect
        BasicButton {
            objectName: "onlyDisconnectButton"
            Accessible.name: Theme.disconnectOutlineButton.text
            enabled: !root.isDisabled
            focusPolicy: Qt.TabFocus
            contentItem: OutlineBoxLabel { record: Theme.disconnectOutlineButton }
            onClicked: {
                root.viewModel.stopTimer()
                root.viewModel.disconnect()
            }
        }
    }
    // qmllint enable unqualified
}
