import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Screens

// The white card of the detail screen: the line's information with the protocol choice above the
// action button, rounded at 15 with the card shadow; its content keeps to the top.
Item {
    id: root
    objectName: "vpnDetailContentView"

    property VPNDetailViewModel viewModel
    property string subID
    property real spacing: 10
    property real horizontal: 30
    property real vertical: 25
    property real bottomPadding: 20
    property color background: Theme.white
    property real cornerRadius: 15

    implicitHeight: column.implicitHeight

    CardShadow {
        radius: root.cornerRadius
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.background
    }
    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 7

        VPNDetailConnectView {
            id: information
            Layout.fillWidth: true
            // Without the protocol choice its spacer takes the free height, so the button sits low.
            Layout.fillHeight: !showsRadio
            Layout.preferredHeight: implicitHeight
            subID: root.subID
            viewModel: root.viewModel
        }
        VPNDetailButtonView {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            subID: root.subID
            viewModel: root.viewModel
        }
        Item {
            Layout.fillHeight: information.showsRadio
        }
    }
}
