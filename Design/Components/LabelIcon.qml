import QtQuick
import Design

// A picture fitted into a size x size square, aspect kept: tinted in one colour (a template), or in its own
// colours when `tinted` is false.
Item {
    id: root

    property url source
    property color color: "black"
    property bool tinted: true
    property real size: 0

    implicitWidth: size
    implicitHeight: size

    // Only read for the picture's proportions.
    Image { id: natural; visible: false; source: root.source }
    readonly property real aspect: natural.implicitHeight > 0 ? natural.implicitWidth / natural.implicitHeight : 1
    readonly property real fittedWidth: aspect >= 1 ? size : size * aspect
    readonly property real fittedHeight: aspect >= 1 ? size / aspect : size

    TintedImage {
        objectName: "picture"
        visible: root.tinted
        anchors.centerIn: parent
        width: root.fittedWidth
        height: root.fittedHeight
        source: root.tinted ? root.source : ""
        color: root.color
    }
    Image {
        visible: !root.tinted
        anchors.centerIn: parent
        width: root.fittedWidth
        height: root.fittedHeight
        source: root.tinted ? "" : root.source
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
