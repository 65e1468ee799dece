import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// The sign-in form: the logo band, the ID and password fields, the automatic sign-in check box with the
// find-ID link, the sign-in and sign-up buttons, one message line and the version. Every control hands
// its action to the view model; a click outside the controls releases the focus.
Item {
    id: root

    required property LoginViewModel viewModel
    property real spacing: 10
    property color background: Theme.white

    readonly property string message: viewModel.idMessage.length > 0 ? viewModel.idMessage
                                                                         : viewModel.passwordMessage

    // Moves the keyboard focus to a field, or out of both.
    function focusField(field) {
        if (field === LoginField.Id)
            idField.input.forceActiveFocus()
        else if (field === LoginField.Password)
            passwordField.input.forceActiveFocus()
        else if (idField.input.activeFocus || passwordField.input.activeFocus)
            root.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
        TapHandler { onTapped: root.viewModel.send(LoginViewModel.Clear) }
    }

    Rectangle {
        objectName: "page"
        anchors.fill: parent
        color: Theme.primaryBase
        TapHandler { onTapped: root.viewModel.send(LoginViewModel.Clear) }

        Rectangle {
            id: logoBand
            objectName: "logoBand"
            width: parent.width
            // Like the tab bar, no room for a title bar over the content.
            height: 20 + logo.height + 20
            color: Theme.white
            TapHandler { onTapped: root.viewModel.send(LoginViewModel.Clear) }
            Image {
                id: logo
                objectName: "logo"
                x: 30
                y: 20
                width: 80
                fillMode: Image.PreserveAspectFit
                source: Theme.image("App_Full_Logo")
                sourceSize.width: 160
            }
        }

        ColumnLayout {
            id: form
            objectName: "form"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: logoBand.bottom
            anchors.topMargin: 116.5
            anchors.bottom: parent.bottom
            width: 320
            spacing: root.spacing

            DescriptionTextField {
                id: idField
                objectName: "idField"
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTrId("Input_ID")
                Layout.fillWidth: true
                record: Theme[root.viewModel.idData]
                text: root.viewModel.idText
                onTextChanged: {
                    if (text === root.viewModel.idText)
                        return
                    root.viewModel.idText = text
                    root.viewModel.send(LoginViewModel.Input, LoginField.Id)
                }
                Binding {
                    target: idField.input
                    property: "activeFocusOnTab"
                    value: true
                }
                // A click or the Tab key: the field takes the focused look.
                Connections {
                    target: idField.input
                    function onAccepted() {
                        root.viewModel.send(LoginViewModel.Enter, LoginField.Id)
                    }
                    function onActiveFocusChanged() {
                        if (idField.input.activeFocus)
                            root.viewModel.changeFocus(LoginField.Id)
                    }
                }
            }

            DescriptionSecureField {
                id: passwordField
                objectName: "passwordField"
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTrId("Input_Password")
                Accessible.passwordEdit: true
                Layout.fillWidth: true
                record: Theme[root.viewModel.passwordData]
                text: root.viewModel.passwordText
                isShowPassword: root.viewModel.isShowPassword
                onIsShowPasswordRequested: (show) => root.viewModel.isShowPassword = show
                onTextChanged: {
                    if (text === root.viewModel.passwordText)
                        return
                    root.viewModel.passwordText = text
                    root.viewModel.send(LoginViewModel.Input, LoginField.Password)
                }
                Binding {
                    target: passwordField.input
                    property: "activeFocusOnTab"
                    value: true
                }
                Connections {
                    target: passwordField.input
                    function onAccepted() {
                        root.viewModel.send(LoginViewModel.Enter, LoginField.Password)
                    }
                    function onActiveFocusChanged() {
                        if (passwordField.input.activeFocus)
                            root.viewModel.changeFocus(LoginField.Password)
                    }
                }
            }

            RowLayout {
                objectName: "checkRow"
                Layout.fillWidth: true
                Layout.topMargin: 5
                Layout.bottomMargin: 10
                spacing: 0

                BasicButton {
                    objectName: "autoLoginCheckbox"
                    focusPolicy: Qt.StrongFocus
                    contentItem: SquareCheckbox { record: Theme[root.viewModel.dataAutoLogin] }
                    onClicked: root.viewModel.send(LoginViewModel.Toggle, 0)
                }
                Item { Layout.fillWidth: true }
                StatusButton {
                    objectName: "findIDPasswordLink"
                    focusPolicy: Qt.StrongFocus
                    animationDuration: 100
                    label: UnderlineLabel { record: Theme.findIDPasswordLabel }
                    press: UnderlineLabel { record: Theme.findIDPasswordLabelPressed }
                    hover: UnderlineLabel { record: Theme.findIDPasswordLabelPressed }
                    onClicked: root.viewModel.send(LoginViewModel.FindUser)
                }
            }

            BasicButton {
                objectName: "loginButton"
                Accessible.name: Theme.loginButton.text
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                contentItem: FillBoxLabel { record: Theme.loginButton }
                onClicked: root.viewModel.send(LoginViewModel.Login)
            }
            BasicButton {
                objectName: "signUpButton"
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                contentItem: OutlineBoxLabel { record: Theme.signUpButton }
                onClicked: root.viewModel.send(LoginViewModel.Signup)
            }

            Item {
                Layout.fillWidth: true
                Layout.topMargin: 20
                implicitHeight: messageLine.implicitHeight
                CustomText {
                    id: messageLine
                    objectName: "messageLine"
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    width: parent.width
                    style: Theme.medium13
                    color: Theme.error
                    wrapMode: Text.Wrap
                    text: root.message
                }
            }

            Item { Layout.fillHeight: true }

            CustomText {
                objectName: "versionLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 40
                style: Theme.medium13
                color: Theme.gray50
                text: RootController.versionLabel
            }
        }
    }
}
