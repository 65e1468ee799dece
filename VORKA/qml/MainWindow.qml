import QtQuick
import VORKA.Theme
import VORKA.Screens

// The one window: 860 x 612, not resizable, showing the root view.
Window {
    id: window
    objectName: "mainWindow"

    width: 860
    height: 612
    minimumWidth: 860
    maximumWidth: 860
    minimumHeight: 612
    maximumHeight: 612
    visible: true
    title: "VORKA"
    color: Theme.primaryBase

    RootView {
        anchors.fill: parent
    }
}
