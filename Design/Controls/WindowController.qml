import QtQuick
import Design

// Put anywhere: on the next turn of the event loop gives the application's first window close and minimise
// buttons and no maximise button.
Item {
    // Qt 6.4's qmllint takes Qt.callLater for a property rather than a method.
    Component.onCompleted: Qt.callLater(() => WindowSizing.styleFirstWindow()) // qmllint disable type
}
