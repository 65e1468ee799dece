import QtQuick
import Design

// Put anywhere: on the next turn of the event loop gives the application's first window close and minimise
// buttons and no maximise button.
Item {
    Component.onCompleted: Qt.callLater(() => WindowSizing.styleFirstWindow())
}
