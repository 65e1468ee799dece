import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels

// The protocol choice of the detail card: the OpenVPN and IKEv2 rows on a grey strip 80 high. A click
// asks the view model to choose that row; neither row takes clicks while the view model locks them
// (the shown line runs, or its connect is on its way).
Rectangle {
    id: root
    objectName: "vpnDetailRadioView"

    property VPNDetailViewModel viewModel
    property real spacing: 40
    property real stripHeight: 80
    property real horizontal: 20
    property real vertical: 20
    property color background: Theme.gray10
    property real cornerRadius: 15

    readonly property bool locked: viewModel !== null && !viewModel.isRadioEnable

    implicitHeight: stripHeight
    height: stripHeight
    radius: cornerRadius
    color: background

    Row {
        anchors.centerIn: parent
        spacing: root.spacing

        ProtocolRow {
            objectName: "openVPNRow"
            name: "OpenVPN"
            status: root.viewModel ? root.viewModel.openVPNRow : VPNDetailViewModel.Select
            onClicked: root.viewModel.selectProtocol(VPNDetailViewModel.OpenVPN)
        }
        ProtocolRow {
            objectName: "ikev2Row"
            name: "IKEv2"
            status: root.viewModel ? root.viewModel.ikev2Row : VPNDetailViewModel.Enable
            onClicked: root.viewModel.selectProtocol(VPNDetailViewModel.IKEv2)
        }
    }

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component ProtocolRow: BasicButton {
        id: row
        property string name
        property int status
        readonly property string image: status === VPNDetailViewModel.Select ? "Radio_Selected"
                                      : status === VPNDetailViewModel.Enable ? "Radio_Enable" : "Radio_Disable"

        Accessible.name: row.name
        // A screen reader hears the chosen protocol as the current one.
        Accessible.description: row.status === VPNDetailViewModel.Select ? qsTrId("Current") : ""
        enabled: !root.locked
        focusPolicy: Qt.TabFocus
        contentItem: ImageLabel {
            record: ImageLabelData {
                text: row.name
                textColor: row.status === VPNDetailViewModel.Disable ? Theme.gray60 : Theme.gray95
                font: Theme.bold13
                image: Theme.image(row.image)
                imageAlignment: IconLabelAlignment.Left
                size: 16
                spacing: 6
            }
        }
    }
    // qmllint enable unqualified
}
