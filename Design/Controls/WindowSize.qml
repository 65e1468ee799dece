import QtQuick
import Design

// Put inside a root screen: gives its window a fixed content size of windowWidth x windowHeight on the next
// turn of the event loop, each time the screen is made.
WindowAccessor {
    property int windowWidth: 860
    property int windowHeight: 612

    onWindowFound: window => WindowSizing.fixSize(window, windowWidth, windowHeight)
}
