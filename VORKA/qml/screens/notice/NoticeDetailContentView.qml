import QtQuick
import QtQuick.Controls.Basic as Basic
import Design
import DesignWeb
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Screens

// The card of one notice: its title and its HTML body, as tall as the body, in a scroll area that moves
// both together, clipped to the card's rounded corners. The body is the server's HTML in the design
// module's viewer (no scripts, nothing remote) and takes no pointer input: links in it are not followed,
// and the wheel scrolls the card. The loading layer over it is the screen's, which shows it before this
// file (and the web engine with it) has loaded.
Item {
    id: root

    required property NoticeDetailViewModel viewModel
    property real spacing: 20
    property real vertical: 30
    property real horizontal: 30
    property color background: Theme.white
    property real cornerRadius: 15

    readonly property bool isLoaded: viewModel.isLoaded
    readonly property HTMLContentViewer body: bodyLoader.item as HTMLContentViewer
    readonly property real bodyHeight: body ? body.documentHeight : 0
    readonly property alias scrollArea: scroll

    // Scrolled, the card's top and bottom pass under the area's rounded corners.
    RoundedClipView {
        objectName: "scrollClip"
        anchors.fill: parent
        radius: root.cornerRadius

        Flickable {
            id: scroll
            objectName: "scrollArea"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: card.height
            boundsBehavior: Flickable.StopAtBounds
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                objectName: "scrollBar"
                policy: scroll.contentHeight > scroll.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
            }

            Rectangle {
                id: card
                objectName: "card"
                width: scroll.width
                height: column.implicitHeight + 2 * root.vertical
                color: root.background
                radius: root.cornerRadius

                Column {
                    id: column
                    x: root.horizontal
                    y: root.vertical
                    width: card.width - 2 * root.horizontal
                    spacing: root.spacing

                    CustomText {
                        objectName: "noticeTitle"
                        width: column.width
                        style: Theme.extraBold16
                        color: Theme.gray95
                        wrapMode: Text.Wrap
                        text: root.viewModel.title
                    }
                    Loader {
                        id: bodyLoader
                        objectName: "body"
                        active: root.isLoaded
                        visible: active
                        width: column.width
                        height: item ? (item as HTMLContentViewer).documentHeight : 0
                        // Qt 6.4's qmllint takes this file's ids for unqualified inside a component (6.5: ComponentBehavior: Bound).
                        // qmllint disable unqualified
                        sourceComponent: HTMLContentViewer {
                            enabled: false
                            htmlStr: root.viewModel.content
                            fontData: Theme.medium14
                            color: Theme.gray70
                            margin: 0
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }
}
