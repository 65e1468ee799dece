import QtQuick
import Design

// The plain one-button card with the caller's header on its top edge; card and header cast one shadow.
Item {
    id: root

    property HeaderOnePopupData record
    property Component header
    property Component content
    property Component buttonLabel

    signal click()

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    PopupFrame {
        id: frame
        anchors.fill: parent
        record: root.record
        contentSpacing: root.record ? root.record.contentSpacing : 0
        headerAlignment: root.record ? root.record.headerAlignment : VerticalAlignment.Top
        divided: false
        twoButtons: false
        header: root.header
        content: root.content
        leftButtonLabel: root.buttonLabel
        onClick: root.click()
    }
}
