import QtQuick
import QtWebEngine
import DesignWeb

// An HTML fragment under an optional header (title, description, divider) in one bundled face, loaded by
// its file name against the face's own address. Without a title there is no header. Composed once.
ContentWebView {
    id: root

    property string htmlStr
    // PostScript name of the face.
    property string fontName
    property real textSize: 14
    // Left undefined: no header at all (the description is then not shown either).
    property var titleText: undefined
    property real titleSize: 0
    property real titlePadding: 0
    property string description
    property real descriptionSize: 0
    property real descriptionPadding: 0
    property color descriptionColor: "black"
    property color dividerColor: "black"
    property real spacing: 0
    property real margin: 0

    backgroundColor: "transparent"
    zoomFactor: 1.0

    Component.onCompleted: loadHtml(HTMLPages.viewerPage(root), HTMLPages.fontUrl(fontName))
}
