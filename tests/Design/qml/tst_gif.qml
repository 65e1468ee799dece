import QtQuick
import QtTest
import Design

Rectangle {
    id: root
    width: 200
    height: 100
    color: "#00FF00"

    Row {
        GifWebView { id: found; width: 40; height: 40; name: "loading"; folder: Qt.resolvedUrl(".") }
        GifWebView { id: missing; width: 40; height: 40; name: "nothing-here"; folder: Qt.resolvedUrl(".") }
        GifWebView { id: escaping; width: 40; height: 40; name: "../qml/loading"; folder: Qt.resolvedUrl(".") }
    }

    RoundedClipView {
        id: card
        y: 50
        width: 200
        height: 50
        radius: 10
        backdrop: "white"
        Rectangle { anchors.fill: parent; color: card.backdrop }
        Item {
            x: 30
            y: 5
            GifWebView { id: overClipped; x: 50; width: 40; height: 40; name: "loading"; folder: Qt.resolvedUrl("."); overClip: true }
        }
    }

    TestCase {
        name: "Gif"
        when: windowShown

        // A check that failed half way leaves no view hidden for the next test.
        function cleanup() {
            found.parent.visible = true
        }

        function test_playsFromTheFolderOnATransparentBackground() {
            tryCompare(found, "playing", true)
            compare(findChild(found, "animation").frameCount, 2)
            tryCompare(findChild(found, "animation"), "currentFrame", 0)
            const image = grabImage(root)
            // The first frame's pixel is transparent: the scene behind shows through.
            verify(Qt.colorEqual(image.pixel(20, 20), "#00FF00"))
        }

        function test_aHiddenAnimationStopsAndResumesWhenShown() {
            tryCompare(found, "playing", true)
            const animation = findChild(found, "animation")
            verify(animation.playing)
            found.parent.visible = false
            verify(!animation.playing, "hidden by an ancestor, it asks for no frames")
            compare(animation.frameCount, 0, "and holds none")
            compare(animation.source.toString(), "")
            found.parent.visible = true
            verify(animation.playing)
            compare(animation.frameCount, 2)
        }

        function test_goesRoundItsFramesAgainAndAgain() {
            const animation = findChild(found, "animation")
            tryCompare(animation, "playing", true)
            // Frames are decoded as they show, so going round means reading the file again.
            tryCompare(animation, "currentFrame", 1)
            tryCompare(animation, "currentFrame", 0)
            tryCompare(animation, "currentFrame", 1)
        }

        function test_overAClipItDrawsOnTheOverlayInItsPlace() {
            tryCompare(overClipped, "playing", true)
            compare(overClipped.drawOn, card.clipOverlay)
            const animation = findChild(card.clipOverlay, "animation")
            verify(animation !== null, "drawn outside the clip's layer")
            const at = overClipped.mapToItem(card.clipOverlay, 0, 0)
            compare(Qt.point(animation.x, animation.y), at)
            // An ancestor's move is followed at once, not at the animation's next frame.
            overClipped.parent.x = 60
            const moved = overClipped.mapToItem(card.clipOverlay, 0, 0)
            compare(animation.x, moved.x)
            overClipped.parent.visible = false
            verify(!animation.visible && !animation.playing, "hidden with its place")
            overClipped.parent.visible = true
            verify(animation.visible && animation.playing)
        }

        // The card's opaque colour lies beneath the animation, in its box, so that nothing under the card
        // is drawn at its frames; a backdrop that is not opaque would change the picture and is not laid.
        function test_overAClipTheCardsBackdropLiesBeneathIt() {
            tryCompare(overClipped, "playing", true)
            const animation = findChild(card.clipOverlay, "animation")
            const backdrop = findChild(card.clipOverlay, "backdrop")
            verify(backdrop.visible && Qt.colorEqual(backdrop.color, "white"))
            verify(backdrop.z < animation.z, "beneath the animation")
            overClipped.parent.y = 8
            compare(Qt.rect(backdrop.x, backdrop.y, backdrop.width, backdrop.height),
                    Qt.rect(animation.x, animation.y, animation.width, animation.height))
            const image = grabImage(root)
            const inside = overClipped.mapToItem(root, 20, 20)
            verify(Qt.colorEqual(image.pixel(inside.x, inside.y), "white"), "the card's own colour shows")
            for (const colour of ["transparent", "#80FFFFFF"]) {
                card.backdrop = colour
                verify(!backdrop.visible, colour)
            }
            card.backdrop = "white"
            overClipped.parent.visible = false
            verify(!backdrop.visible, "hidden with the animation")
            overClipped.parent.visible = true
            overClipped.parent.y = 5
        }

        function test_missingOrEscapingNameGivesAnEmptyBox() {
            for (const view of [missing, escaping]) {
                compare(view.playing, false)
                const image = grabImage(root)
                const at = view.mapToItem(root, 20, 20)
                verify(Qt.colorEqual(image.pixel(at.x, at.y), "white"))
            }
            compare(findChild(escaping, "animation").source.toString(), "")
        }
    }
}
