import QtQuick
import QtWebEngine
import DesignWeb

// A web address (an image) on a transparent background, centred and scaled down to fit, loaded once; http
// and https only, anything else leaves the view empty.
ContentWebView {
    id: root

    property string address

    backgroundColor: "transparent"

    // The engine would show a lone image centred on a dark page, on a grey box of its own; a page of ours
    // keeps the caller's background behind it.
    Component.onCompleted: {
        if (!WebLinks.isWebUrl(address))
            return
        const source = address.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;")
        loadHtml("<!DOCTYPE html><html><body style=\"margin:0;height:100vh;display:flex;align-items:center;"
                 + "justify-content:center;background:transparent\"><img src=\"" + source
                 + "\" style=\"max-width:100%;max-height:100%\"></body></html>", address)
    }
}
