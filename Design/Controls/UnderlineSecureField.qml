import QtQuick
import Design

// A password field on an underline: masked unless `isShowPassword` is true, with an eye button at the
// trailing edge that flips the flag (iconEnable while masked, iconDisable while shown; a state without its
// icon has no button). While the text is shown the bar is drawn over the button. The caller follows the
// flag with onIsShowPasswordChanged; masking and showing edit the same text.
UnderlineTextField {
    id: root

    property bool isShowPassword: false

    box.masked: !isShowPassword
    box.underlineOnTop: isShowPassword

    EyeButton {
        objectName: "eyeButton"
        parent: root.box
        z: 1
        readonly property url shown: root.isShowPassword ? root.record.iconDisable : root.record.iconEnable
        visible: shown.toString() !== ""
        image: shown
        iconSize: root.record.iconSize
        anchors.right: parent.right
        anchors.rightMargin: root.record.iconPadding
        anchors.verticalCenter: parent.verticalCenter
        onClicked: root.isShowPassword = !root.isShowPassword
    }
}
