import QtQuick
import QtQuick.Templates as T

// A button drawn by its content item, dimmed to 0.8 while pressed.
T.AbstractButton {
    id: root

    // Duration and easing of the change; the theme's spring settles in about 100 ms.
    property int animationDuration: 100
    property int easingType: Easing.OutCubic

    padding: 0
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    opacity: down ? 0.8 : 1.0

    Behavior on opacity {
        enabled: root.animationDuration > 0
        NumberAnimation { duration: root.animationDuration; easing.type: root.easingType }
    }
}
