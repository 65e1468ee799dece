import QtQuick
import Design

// The fill of the vertical box labels: the colour over the gradient, in a rounded box.
Item {
    id: root

    property color backgroundColor: "transparent"
    property Gradient background: null
    property real cornerRadius: 0

    Rectangle {
        anchors.fill: parent
        visible: Gradients.paints(root.background)
        radius: root.cornerRadius
        // A colour given here would hide the gradient.
        gradient: root.background
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: root.backgroundColor
    }
}
