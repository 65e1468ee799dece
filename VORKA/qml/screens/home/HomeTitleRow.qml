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
}
