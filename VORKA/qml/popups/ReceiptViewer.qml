import QtQuick
import Design
import DesignWeb
import VORKA.Theme

// The payment receipt: the page at `url` on a white sheet scaled to 0.9, under a white bar with the close
// button at its trailing end; no card, no title.
Item {
    id: root

    property string url

    signal closeRequested()

    Item {
        anchors.fill: parent
        anchors.topMargin: 60
        anchors.bottomMargin: 60
        scale: 0.9

        Rectangle {
            anchors.fill: parent
            color: Theme.white
        }
        BasicWebView {
            objectName: "receiptPage"
            // The engine draws the page at the sheet's scale itself (the same layout, at 0.9 of the
            // size): frames scaled afterwards lose pixels of their glyphs under the software renderer.
            anchors.centerIn: parent
            width: parent.width * parent.scale
            height: parent.height * parent.scale
            scale: 1 / parent.scale
            zoomFactor: parent.scale
            address: root.url
        }
        Rectangle {
            objectName: "closeRow"
            width: parent.width
            height: closeButton.height
            y: -40
            color: Theme.white
            BasicButton {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                focusPolicy: Qt.StrongFocus
                contentItem: Item {
                    implicitWidth: 22 + 2 * 13.2
                    implicitHeight: 22 + 2 * 13.2
                    Image {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        source: Theme.image("Close")
                        sourceSize.width: 44
                        sourceSize.height: 44
                    }
                }
                onClicked: root.closeRequested()
            }
        }
    }
}
