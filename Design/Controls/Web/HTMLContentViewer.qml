import QtQuick
import QtWebEngine
import Design
import DesignWeb

// An HTML fragment (a notice's body) in a page styled like the app's text, on a transparent background.
// It does not scroll: after the page has loaded it writes the document's height to `documentHeight`, and
// again whenever the page's layout grows (its face arriving after the load, say), and the caller sizes
// the view to it. The page is composed once, when the view is made; later changes of the
// properties do not reload it. The fragment's own scripts never run; the height is read in a script world
// of the app's own.
ContentWebView {
    id: root

    property string htmlStr
    property fontData fontData
    property color color: "black"
    property real margin: 0
    // Left out: `margin`.
    property var marginHorizontal: undefined
    property var marginVertical: undefined
    // The caller's initial height until the first load finishes.
    property real documentHeight: 0

    backgroundColor: "transparent"
    settings.showScrollBars: false

    // Whole pixels, rounded up: a fraction cut off is a table's bottom border.
    function measure() {
        // Qt 6.4's qmllint does not know WebEngineScript's enumerations.
        runJavaScript("Math.ceil(Math.max(document.body.scrollHeight, document.documentElement.scrollHeight,"
                      + " document.documentElement.getBoundingClientRect().height))",
                      WebEngineScript.ApplicationWorld, function(result) { // qmllint disable unqualified
            if (typeof result === "number" && isFinite(result))
                Qt.callLater(function() { root.documentHeight = result })
        })
    }

    onLoadingChanged: request => {
        if (request.status === WebEngineView.LoadSucceededStatus)
            measure()
    }
    onContentsSizeChanged: {
        if (!loading && settled)
            measure()
    }

    Component.onCompleted: {
        const horizontal = typeof marginHorizontal === "number" ? marginHorizontal : margin
        const vertical = typeof marginVertical === "number" ? marginVertical : margin
        loadHtml(HTMLPages.contentPage(htmlStr, fontData, color, horizontal, vertical))
    }
}
