import QtQuick
import Design

// A password field with a title: masked unless `isShowPassword` is true. It has no button of its own; the
// caller flips the flag. Masking and showing edit the same text.
TitleTextField {
    property bool isShowPassword: false

    box.masked: !isShowPassword
}
