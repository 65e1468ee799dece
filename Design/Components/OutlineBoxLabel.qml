import QtQuick
import QtQuick.Layouts
import Design

// The box label with a border: backgroundColor painted over the gradient, and a border (gradient, else
// colour) centred on the box's edge, half of it outside the box.
Item {
    id: root

    property OutlineBoxLabelData record
    readonly property real horizontalPadding: record ? record.horizontalPadding : 0
    readonly property real verticalPadding: record ? record.verticalPadding : 0
    readonly property real radius: record ? record.cornerRadius : 0

    Layout.fillWidth: true
    implicitWidth: row.naturalWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 2 * verticalPadding

    Rectangle {
        anchors.fill: parent
        visible: root.record !== null && Gradients.paints(root.record.background)
        radius: root.radius
        // A colour given here would hide the gradient.
        gradient: root.record && root.record.background ? root.record.background : null
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.record ? root.record.backgroundColor : "transparent"
    }
    LabelRow {
        id: row
        anchors.centerIn: parent
        availableWidth: root.width - 2 * root.horizontalPadding
        spacing: root.record ? root.record.spacing : 0
        icon: root.record ? root.record.icon : ""
        iconSize: root.record ? root.record.iconSize : 0
        iconColor: root.record ? root.record.iconColor : "black"
        iconAlignment: root.record ? root.record.iconAlignment : IconAlignment.Left
        text: root.record ? root.record.text : ""
        textColor: root.record ? root.record.textColor : "black"
        font: root.record ? root.record.font : Fonts.none()
    }
    GradientStroke {
        objectName: "border"
        readonly property real line: root.record ? root.record.borderWidth : 0
        x: -line / 2
        y: -line / 2
        width: root.width + line
        height: root.height + line
        lineWidth: line
        radius: root.radius
        gradient: root.record ? root.record.border : null
        color: root.record ? root.record.borderColor : "transparent"
    }
}
