import QtQuick
import Design
import DesignWeb
import Vorka.Theme

// The payment receipt: the page at `url` on a white sheet scaled to 0.9, with a close button at its top
// trailing corner; no card, no title.
Item {
    id: root

    property string url

    signal closeRequested()

    Item {
        anchors.fill: parent
        anchors.topMargin: 60
        anchors.bottomMargin: 60

        Rectangle {
            anchors.fill: parent
            color: "white"
            scale: 0.9
        }
        Item {
            anchors.fill: parent
            scale: 0.9

            BasicWebView {
                objectName: "receiptPage"
                anchors.fill: parent
                address: root.url
            }
            Rectangle {
                objectName: "closeRow"
                width: parent.width
                height: closeButton.height
                y: -40
                color: "white"
                BasicButton {
                    id: closeButton
                    objectName: "closeButton"
                    anchors.right: parent.right
                    padding: 13.2
                    contentItem: Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        Image {
                            anchors.fill: parent
                            source: Theme.image("Close")
                            sourceSize: Qt.size(44, 44)
                        }
                    }
                    background: Rectangle { color: "white" }
                    onClicked: root.closeRequested()
                }
            }
        }
    }
}
