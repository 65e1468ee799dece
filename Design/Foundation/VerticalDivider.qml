import QtQuick
import QtQuick.Layouts

// A vertical rule across the height it is given.
Rectangle {
    implicitWidth: 1
    height: parent ? parent.height : 0
    Layout.fillHeight: true
}
