import QtQuick
import QtQuick.Controls

// A vertical scroll view that drives the caller's scroll-up marker: its read-only isShowScrollUp turns true
// while the content is scrolled more than 300 px down, and false again hideDelay ms after the offset last
// changed, or at once when the content is back within 300 px of its top; the caller binds its marker to it. The view draws no marker itself. The content
// is built by `content`, which gets this view as `proxy` (proxy.scrollTo(y), proxy.scrollToTop()).
// When the view goes away, or is hidden, it turns the flag off, so no marker is left behind.
Flickable {
    id: root

    readonly property bool isShowScrollUp: shown.value
    property Component content
    property int hideDelay: 2000
    readonly property real threshold: 300
    readonly property alias hideTimer: hideTimer
    // The last measured offset of the content from its top.
    readonly property point scrollOffset: Qt.point(contentX - originX, contentY - originY)

    function scrollTo(y) {
        contentY = originY + Math.max(0, Math.min(y, contentHeight - height))
    }
    function scrollToTop() {
        scrollTo(0)
    }
    function handleOffsetChange(p) {
        if (p.y <= threshold) {
            shown.value = false
            hideTimer.stop()
        } else {
            shown.value = true
            hideTimer.restart()
        }
    }

    contentWidth: width
    contentHeight: loader.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    onScrollOffsetChanged: handleOffsetChange(scrollOffset)
    onVisibleChanged: if (!visible) hide()
    Component.onDestruction: hide()

    function hide() {
        hideTimer.stop()
        shown.value = false
    }

    QtObject {
        id: shown
        property bool value: false
    }

    Loader {
        id: loader
        width: root.width
        sourceComponent: root.content
        onLoaded: if (item.hasOwnProperty("proxy")) item.proxy = root
    }

    Timer {
        id: hideTimer
        interval: root.hideDelay
        onTriggered: shown.value = false
    }
}
