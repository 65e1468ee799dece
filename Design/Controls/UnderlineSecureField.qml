import QtQuick
import Design

// A password field on an underline: masked unless the owner's `isShowPassword` is true, with an eye button
// at the trailing edge (iconEnable while masked, iconDisable while shown; a state without its icon has no
// button). While the text is shown the bar is drawn over the button. The button asks the owner to flip the
// flag; the owner writes it in onIsShowPasswordRequested. Masking and showing edit the same text.
UnderlineTextField {
    id: root

    property bool isShowPassword: false

    // The eye button asks the owner to flip the flag; the field shows what the owner's flag says.
    signal isShowPasswordRequested(bool isShowPassword)

    box.masked: !isShowPassword
    box.underlineOnTop: isShowPassword

    EyeButton {
        objectName: "eyeButton"
        parent: root.box
        z: 1
        readonly property url shown: root.isShowPassword ? root.record.iconDisable : root.record.iconEnable
        visible: String(shown) !== ""
        image: shown
        iconSize: root.record.iconSize
        anchors.right: parent.right
        anchors.rightMargin: root.record.iconPadding
        anchors.verticalCenter: parent.verticalCenter
        onClicked: root.isShowPasswordRequested(!root.isShowPassword)
    }
}
