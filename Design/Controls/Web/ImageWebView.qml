import QtQuick
import QtWebEngine
import DesignWeb

// A web address (an image) on a transparent background, loaded once; http and https only, anything else
// leaves the view empty.
ContentWebView {
    id: root

    property string address

    backgroundColor: "transparent"

    Component.onCompleted: {
        if (WebLinks.isWebUrl(address))
            url = address
    }
}
