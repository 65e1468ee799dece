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
        divided: true
        twoButtons: true
        content: root.content
        leftButtonLabel: root.leftButtonLabel
        rightButtonLabel: root.rightButtonLabel
        onClick: (right) => root.click(right)
    }
}
