import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The sign-in screen: owns its LoginViewModel and mirrors the view model's focus into the fields.
Item {
    id: root
    objectName: "loginView"
    Accessible.role: Accessible.Pane
    Accessible.name: qsTrId("Login")

    property real horizontal: 0
    property color background: Theme.white
    readonly property LoginViewModel viewModel: ScreenModels.login(root)
    readonly property alias content: content

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    LoginContentView {
        id: content
        anchors.fill: parent
        anchors.leftMargin: root.horizontal
        anchors.rightMargin: root.horizontal
        viewModel: root.viewModel
        background: root.background
    }
    WindowSize {}

    // The view model moved the focus (Return in the ID field): the keyboard follows.
    Connections {
        target: root.viewModel
        function onFocusedFieldChanged() {
            content.focusField(root.viewModel.focusedField)
        }
    }

    Component.onCompleted: viewModel.send(LoginViewModel.Appear)
}
