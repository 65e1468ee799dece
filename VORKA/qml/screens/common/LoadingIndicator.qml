import QtQuick
import Design

// The "Loading" animation of the loading layers: 71 x 40, with 20 above and below.
Item {
    objectName: "loadingIndicator"
    implicitWidth: 71
    implicitHeight: 80

    GifWebView {
        x: 0
        y: 20
        width: 71
        height: 40
        name: "Loading"
    }
}
