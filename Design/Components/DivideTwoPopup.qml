import QtQuick
import Design

// The divided card with two buttons below the rule, side by side with a bar between them or stacked with a
// rule between them.
Item {
    id: root

    property DivideTwoPopupData record
    property Component content
    property Component leftButtonLabel
    property Component rightButtonLabel

    // false: the left (upper) button; true: the right (lower) one.
    signal click(bool right)

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    PopupFrame {
        id: frame
        anchors.fill: parent
        record: root.record
        dividerColor: root.record ? root.record.dividerColor : "transparent"
        dividerHeight: root.record ? root.record.dividerHeight : 0
        buttonSpacing: root.record ? root.record.buttonSpacing : 0
        buttonAlignment: root.record ? root.record.buttonAlignment : ButtonAlignment.Vertical
        divided: true
        twoButtons: true
        content: root.content
        leftButtonLabel: root.leftButtonLabel
        rightButtonLabel: root.rightButtonLabel
        onClick: (right) => root.click(right)
    }
}
