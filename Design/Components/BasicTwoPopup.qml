import QtQuick
import Design

// A plain card with two buttons, side by side or stacked, buttonSpacing apart.
Item {
    id: root

    property BasicTwoPopupData record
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
        buttonSpacing: root.record ? root.record.buttonSpacing : 0
        buttonAlignment: root.record ? root.record.buttonAlignment : ButtonAlignment.Vertical
        contentSpacing: root.record ? root.record.contentSpacing : 0
        divided: false
        twoButtons: true
        content: root.content
        leftButtonLabel: root.leftButtonLabel
        rightButtonLabel: root.rightButtonLabel
        onClick: (right) => root.click(right)
    }
}
