import QtQuick
import QtQuick.Layouts

// A horizontal rule across the width it is given.
Rectangle {
    implicitHeight: 1
    width: parent ? parent.width : 0
    Layout.fillWidth: true
}
