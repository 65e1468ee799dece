import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Screens

// One row of the service list: the current or an enabled line as a button (the coloured border while
// hovered or pressed), an ended line as a plain card. It asks its list to open the line and tells it
// when it has come into view, where the list decides about the next page.
Item {
    id: root

    // The row's roles in the service list model.
    required property int kind
    required property string subID
    required property string typeText
    required property string addressText
    required property int period
    required property string endDate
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
        sourceComponent: root.kind === ServiceListModel.Ended ? endedCard : button
    }

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    component Card: VPNListItemView {
        width: root.width
        isCurrentVPN: root.kind === ServiceListModel.Current
        subID: root.subID
        typeText: root.typeText
        addressText: root.addressText
        period: root.period
        endDate: root.endDate
    }

    Component {
        id: button
        StatusButton {
            objectName: "rowButton"
            Accessible.name: root.subID
            width: root.width
            animationDuration: 100
            focusPolicy: Qt.TabFocus
            label: Card {}
            press: pressedCard
            hover: pressedCard
            onClicked: root.openRequested(root.subID)
        }
    }
    Component {
        id: pressedCard
        Card { isPress: true }
    }
    Component {
        id: endedCard
        VPNListEmptyItemView { width: root.width; subID: root.subID }
    }
    // qmllint enable unqualified
}
