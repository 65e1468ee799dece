import QtQuick
import Design

// Its children, clipped to a rectangle whose chosen corners are rounded. Children stay interactive; only
// their drawing goes through the clip.
Item {
    id: root

    default property alias content: inner.data
    property real radius: 0
    property int corners: Corner.AllCorners
    // Drawn over the clipped content, outside its layer and not cut by the corners. The layer draws all
    // of the content again whenever any of it changes: an animation away from the corners draws here
    // (GifWebView's overClip), so that each of its frames repaints the animation alone.
    readonly property Item clipOverlay: overlay
    // The content's own background, when it is one opaque colour (a card's): what draws on the overlay
    // may lay it beneath itself (GifWebView does), an opaque node over which the renderer draws nothing
    // of what lies beneath the view at each of its frames. Transparent: none.
    property color backdrop: "transparent"

    Item {
        id: inner
        anchors.fill: parent
    }
    ShaderEffectSource {
        id: layer
        width: 0
        height: 0
        sourceItem: inner
        hideSource: true
        // The software renderer keeps the layer upright unmirrored; the others upright when mirrored.
        textureMirroring: GraphicsInfo.api === GraphicsInfo.Software ? ShaderEffectSource.NoMirroring
                                                                    : ShaderEffectSource.MirrorVertically
    }
    RoundedClip {
        anchors.fill: parent
        source: layer
        radius: root.radius
        corners: root.corners
    }
    Item {
        id: overlay
        anchors.fill: parent
    }
}
