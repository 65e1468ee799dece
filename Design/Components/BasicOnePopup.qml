import QtQuick
import Design

// A plain card: optional title, the caller's content and one button, all inside the paddings.
Item {
    id: root

    property BasicOnePopupData record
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
        divided: false
        twoButtons: false
        content: root.content
        leftButtonLabel: root.buttonLabel
        onClick: root.click()
    }
}
