import QtQuick
import Design

// The plain two-button card with the caller's header on its top edge; card and header cast one shadow.
Item {
    id: root

    property HeaderTwoPopupData record
    property Component header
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
        headerAlignment: root.record ? root.record.headerAlignment : VerticalAlignment.Top
        divided: false
        twoButtons: true
        header: root.header
        content: root.content
        leftButtonLabel: root.leftButtonLabel
        rightButtonLabel: root.rightButtonLabel
        onClick: (right) => root.click(right)
    }
}
