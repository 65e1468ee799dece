import QtQuick

// Plays an animated GIF from the application's images (`folder` + name + ".gif") on a transparent
// background, in the size the layout gives it. A name that is no file there, or that reaches outside the
// folder, gives an empty white box. The image is chosen once, when the view is made.
Item {
    id: root

    property string name

    // A screen reader hears that something is under way (loading, connecting).
    Accessible.role: Accessible.Animation
    Accessible.name: root.name
    property url folder: "qrc:/images/"

    readonly property bool playing: image.status === AnimatedImage.Ready

    Rectangle {
        anchors.fill: parent
        visible: !root.playing
        color: "white"
    }

    AnimatedImage {
        id: image
        objectName: "animation"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        // A hidden animation would still ask for a frame at every screen refresh.
        playing: root.visible
        // Each frame is decoded when it is shown: kept, every frame would stay in memory twice (as a
        // picture and as a texture) for as long as the view lives.
        cache: false
        Component.onCompleted: {
            const safe = root.name.length > 0 && root.name.indexOf("/") < 0 && root.name.indexOf("\\") < 0
                         && root.name !== "." && root.name !== ".."
            if (safe)
                source = root.folder.toString() + encodeURIComponent(root.name) + ".gif"
        }
    }
}
