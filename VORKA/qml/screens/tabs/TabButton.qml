import QtQuick
import Design
import VORKA.Theme

// A tab item: its text in bold, primary while it is the current tab or hovered or pressed, grey
// otherwise; the web home page item carries a dot at its top trailing corner.
StatusButton {
    id: root

    property bool highlighted: false
    property bool dot: false

    focusPolicy: Qt.StrongFocus
    animationDuration: 100
    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    label: TabLabel { highlighted: root.highlighted }
    press: TabLabel { highlighted: true }
    hover: TabLabel { highlighted: true }

    component TabLabel: Rectangle {
        property bool highlighted
        implicitWidth: text.implicitWidth
        implicitHeight: text.implicitHeight
        color: Theme.white
        CustomText {
            id: text
            style: Theme.bold14
            color: parent.highlighted ? Theme.primaryMain : Theme.gray70
            text: root.text
        }
        Rectangle {
            objectName: "dot"
            visible: root.dot
            width: 4
            height: 4
            radius: 2
            color: Theme.primaryMain
            // Its top trailing corner on the text's, moved 5 right and 1 down.
            x: parent.width - width + 5
            y: 1
        }
    }
    // qmllint enable unqualified
}
