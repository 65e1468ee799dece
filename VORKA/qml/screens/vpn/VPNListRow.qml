import QtQuick
import Design
import Vorka.Theme
import VORKA.Screens

// One row of the service list: the current or an enabled line as a button (the coloured border while
// hovered or pressed), an ended line as a plain card. It asks its list to open the line and tells it
// when it has come into view, where the list decides about the next page.
Item {
    id: root

    // "current", "enabled" or "ended".
    property string kind: "enabled"
    property var line: ({})
    // Whether the row lies in the list's visible area now.
    property bool inView: true

    signal openRequested(string subID)
    signal appeared()

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    onInViewChanged: if (inView) appeared()
    Component.onCompleted: if (inView) appeared()

    Loader {
        id: loader
        width: root.width
        sourceComponent: root.kind === "ended" ? endedCard : button
    }

    Component {
        id: button
        StatusButton {
            objectName: "rowButton"
            Accessible.name: root.line.subId || ""
            width: root.width
            animationDuration: 100
            focusPolicy: Qt.TabFocus
            label: VPNListItemView { width: root.width; line: root.line; isCurrentVPN: root.kind === "current" }
            press: pressedCard
            hover: pressedCard
            onClicked: root.openRequested(root.line.subId || "")
        }
    }
    Component {
        id: pressedCard
        VPNListItemView { width: root.width; line: root.line; isCurrentVPN: root.kind === "current"; isPress: true }
    }
    Component {
        id: endedCard
        VPNListEmptyItemView { width: root.width; line: root.line }
    }
}
