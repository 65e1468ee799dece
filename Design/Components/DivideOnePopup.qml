import QtQuick
import Design

// A card with an optional title over the caller's content, a full-width rule and one full-width button.
Item {
    id: root

    property DivideOnePopupData record
    property Component content
    property Component buttonLabel

    signal click()

    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    PopupFrame {
        id: frame
        anchors.fill: parent
        record: root.record
        dividerColor: root.record ? root.record.dividerColor : "transparent"
        divided: true
        twoButtons: false
        content: root.content
        leftButtonLabel: root.buttonLabel
        onClick: root.click()
    }
}
