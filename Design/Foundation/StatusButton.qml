import QtQuick
import QtQuick.Templates as T

// A button that shows another view while hovered or pressed. The label sets the size; the other views are
// centred on it and may reach beyond it. Hover wins over press when a hover view is given.
T.AbstractButton {
    id: root

    property Component label
    property Component press
    property Component hover: null
    // 0 switches at once.
    property int animationDuration: 0

    readonly property string shown: hovered && hover !== null ? "hover" : down && press !== null ? "press" : "label"

    hoverEnabled: true
    padding: 0
    implicitWidth: labelView.implicitWidth
    implicitHeight: labelView.implicitHeight

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component Face: Loader {
        required property string name
        anchors.centerIn: parent
        objectName: name
        opacity: root.shown === name ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: root.animationDuration > 0
            NumberAnimation { duration: root.animationDuration }
        }
    }
    // qmllint enable unqualified

    // No style replaces this content item, so it is made with the control anyway and its id costs nothing.
    contentItem: Item { // qmllint disable deferred-property-id
        Face { id: labelView; name: "label"; sourceComponent: root.label }
        Face { name: "press"; sourceComponent: root.press; active: root.press !== null }
        Face { name: "hover"; sourceComponent: root.hover; active: root.hover !== null }
    }
}
