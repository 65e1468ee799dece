import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme

// The bar of a list screen, the settings and the home columns: the title, the screen's own content, and
// the refresh button when the screen shows one.
Item {
    id: root

    property string title
    property Component content
    // Whether the refresh button shows; a click on it asks the owner to refresh.
    property bool isShowRefresh: false
    property real horizontal: 0
    property real vertical: 0
    property color background: "transparent"

    signal refreshRequested()

    implicitWidth: row.implicitWidth + 2 * horizontal
    implicitHeight: row.implicitHeight + 2 * vertical

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    RowLayout {
        id: row
        x: root.horizontal
        y: root.vertical
        width: root.width - 2 * root.horizontal
        spacing: 10

        CustomText {
            objectName: "title"
            visible: root.title.length > 0
            style: Theme.bold14
            color: Theme.gray95
            text: root.title
        }
        Loader {
            objectName: "content"
            Layout.fillWidth: true
            sourceComponent: root.content
        }
        RefreshButton {
            visible: root.isShowRefresh
            onClicked: root.refreshRequested()
        }
    }
}
