import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.Screens

// A home column's title with the round link to the column's full tab at its trailing end.
ContentTitleView {
    id: root

    property string linkName: "link"

    signal linkClicked()

    // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
    // qmllint disable unqualified
    content: Component {
        RowLayout {
            spacing: 0
            Item { Layout.fillWidth: true }
            StatusButton {
                objectName: root.linkName
                animationDuration: 100
                label: OutlineCircleLabel { record: Theme.linkIconLight }
                press: OutlineCircleLabel { record: Theme.linkIconPrimary }
                hover: OutlineCircleLabel { record: Theme.linkIconPrimary }
                onClicked: root.linkClicked()
            }
        }
    }
    // qmllint enable unqualified
}
