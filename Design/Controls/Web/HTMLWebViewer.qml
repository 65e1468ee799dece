import QtQuick
import QtWebEngine
import Design
import DesignWeb

// An HTML fragment under an optional header (title, description, divider) in three text styles, each
// family's stylesheet linked from the module's resources. Without a title there is no header. Composed
// once.
ContentWebView {
    id: root

    property string htmlStr
    property fontData fontData
    property color color: "black"
    // Left undefined: no header at all (the description is then not shown either).
    property var titleText: undefined
    property fontData titleFont
    property color titleColor: "black"
    property real titlePadding: 0
    property string description
    property fontData descriptionFont
    property color descriptionColor: "black"
    property real descriptionPadding: 0
    property color dividerColor: "black"
    property real spacing: 0
    property real margin: 0
    // Left out: `margin`.
    property var marginHorizontal: undefined
    property var marginVertical: undefined

    backgroundColor: "transparent"
    zoomFactor: 1.0

    Component.onCompleted: loadHtml(HTMLPages.webViewerPage(root))
}
