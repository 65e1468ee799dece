import QtQuick
import QtWebEngine
import DesignWeb

// A web page in a popup, loaded once from `address` (http or https only; anything else leaves the view
// empty). The page runs its scripts and may move between web addresses; links the user clicks open in
// the browser.
ContentWebView {
    id: root

    property string address

    pageScripts: true
    followsNavigation: true

    Component.onCompleted: {
        if (WebLinks.isWebUrl(address))
            url = address
    }
}
