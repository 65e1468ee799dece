import QtQuick
import Design

// The fill of the vertical box labels: the colour over the gradient, in a rounded box.
Item {
    id: root

    property QtObject record

    Rectangle {
        anchors.fill: parent
        visible: root.record !== null && Gradients.paints(root.record.background)
        radius: root.record ? root.record.cornerRadius : 0
        // A colour given here would hide the gradient.
        gradient: root.record && root.record.background ? root.record.background : null
    }
    Rectangle {
        anchors.fill: parent
        radius: root.record ? root.record.cornerRadius : 0
        color: root.record ? root.record.backgroundColor : "transparent"
    }
}
