import QtQuick
import Design
import VORKA.Theme

// The layer over a screen or a card while it loads: its colour with the "Loading" animation in the
// middle. It takes the clicks and the wheel, so nothing under it reacts meanwhile.
Rectangle {
    id: root
    objectName: "loadingCover"

    color: Theme.primaryBase
    implicitWidth: 71
    implicitHeight: 40 + 2 * 20

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }
    GifWebView {
        objectName: "loadingAnimation"
        anchors.centerIn: parent
        width: 71
        height: 40
        name: "Loading"
    }
}
