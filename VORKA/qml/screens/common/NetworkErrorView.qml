import QtQuick
import Design
import VORKA.Theme

// The placeholder of a screen whose content failed to load: the network picture over a centred text,
// in the middle of the area it is given.
Item {
    id: root
    objectName: "networkErrorView"

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width, Math.max(image.width, text.implicitWidth))
        spacing: 14

        Image {
            id: image
            objectName: "image"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            fillMode: Image.PreserveAspectFit
            source: Theme.image("Network_Error")
            sourceSize.width: 160
        }
        CustomText {
            id: text
            objectName: "text"
            width: column.width
            style: Theme.medium14
            color: Theme.gray60
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTrId("Popup_Network_Error")
        }
    }
}
