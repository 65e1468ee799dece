import QtQuick

// Plays an animated GIF from the application's images (`folder` + name + ".gif") on a transparent
// background, in the size the layout gives it. A name that is no file there, or that reaches outside the
// folder, gives an empty white box. The image is chosen once, when the view is made, and read only while
// the view shows: a hidden view holds none of its frames.
Item {
    id: root

    property string name
    // Keeps every frame once decoded, while the view shows, rather than decoding each as it shows: for an
    // animation that stays up for long (a popup's), where decoding each frame again 25 times a second was
    // the larger part of its cost. 30 frames of 300 x 168 are about 6 MB, and a layer shown for a second
    // while a screen loads (decoding under it in the bargain) would leave them in the heap after it.
    property bool keepFrames: false

    // A screen reader hears that something is under way (loading, connecting).
    Accessible.role: Accessible.Animation
    Accessible.name: root.name
    property url folder: "qrc:/images/"

    readonly property bool playing: image.status === AnimatedImage.Ready
    // Inside a RoundedClipView, the animation is drawn on the view's overlay, in the place it has here,
    // rather than in the view's layer: there each frame would draw the whole clipped content again. For
    // an animation away from the rounded corners, which do not cut it there.
    property bool overClip: false
    property Item drawOn: null
    // The clip view's backdrop, laid beneath the animation on the overlay when it is opaque: the same
    // pixels as the card beneath, but the software renderer then draws none of what lies under the card
    // (a whole screen under a popup's dim layer) again at each frame, only this box.
    property color backdrop: "transparent"

    function findClip() {
        for (let item = root.parent; item; item = item.parent) {
            if (item.clipOverlay !== undefined)
                return item
        }
        return null
    }
    // Taken again whenever the view or an ancestor up to the clip view moves (a layout placing it).
    function place() {
        if (!drawOn)
            return
        const at = root.mapToItem(drawOn, 0, 0)
        image.x = at.x
        image.y = at.y
    }
    onDrawOnChanged: place()
    onXChanged: place()
    onYChanged: place()
    Component.onCompleted: {
        const clip = overClip ? findClip() : null
        if (!clip)
            return
        backdrop = Qt.binding(() => clip.backdrop)
        for (let item = root.parent; item !== clip; item = item.parent) {
            item.xChanged.connect(place)
            item.yChanged.connect(place)
        }
        drawOn = clip.clipOverlay
    }

    Rectangle {
        anchors.fill: parent
        visible: !root.playing
        color: "white"
    }

    Rectangle {
        objectName: "backdrop"
        parent: image.parent
        z: image.z - 1
        x: image.x
        y: image.y
        width: image.width
        height: image.height
        visible: image.visible && root.drawOn !== null && root.backdrop.a === 1
        color: root.backdrop
    }

    AnimatedImage {
        id: image
        objectName: "animation"
        parent: root.drawOn ? root.drawOn : root
        width: root.width
        height: root.height
        visible: root.visible
        fillMode: Image.PreserveAspectFit
        // A hidden animation would still ask for a frame at every screen refresh.
        playing: root.visible
        cache: root.keepFrames
        // Hidden, the view lets the file go and any frames with it: a loading layer that went down lives
        // on with its screen.
        property url file
        source: root.visible ? file : ""
        Component.onCompleted: {
            const safe = root.name.length > 0 && root.name.indexOf("/") < 0 && root.name.indexOf("\\") < 0
                         && root.name !== "." && root.name !== ".."
            if (safe)
                file = root.folder.toString() + encodeURIComponent(root.name) + ".gif"
        }
    }
}
