import QtQuick
import QtQuick.Layouts
import Design

// An icon and a text in a filled rounded box that takes the width it is given, the row centred in it. The
// gradient is painted over backgroundColor.
Item {
    id: root

    property FillBoxLabelData record
    readonly property real horizontalPadding: record ? record.horizontalPadding : 0
    readonly property real verticalPadding: record ? record.verticalPadding : 0

    Layout.fillWidth: true
    implicitWidth: row.naturalWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 2 * verticalPadding

    Rectangle {
        anchors.fill: parent
        radius: root.record ? root.record.cornerRadius : 0
        color: root.record ? root.record.backgroundColor : "transparent"
    }
    Rectangle {
        anchors.fill: parent
        visible: root.record !== null && Gradients.paints(root.record.background)
        radius: root.record ? root.record.cornerRadius : 0
        // A colour given here would hide the gradient.
        gradient: root.record && root.record.background ? root.record.background : null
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
}
