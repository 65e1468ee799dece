import QtQuick
import VORKA.Theme
import VORKA.App
import VORKA.Window
import VORKA.Screens

// The window's content: the root screen chosen by AppManager.rootView, moved in from the leading edge
// when it changes; the one root popup over it; the disconnect shortcut.
Item {
    id: root
    objectName: "rootView"

    readonly property int rootStatus: AppManager.rootView
    readonly property alias screen: screenLoader.item
    // The duration of the root switch.
    property int transitionDuration: 350

    Loader {
        id: screenLoader
        objectName: "rootScreen"
        width: root.width
        height: root.height
        // Under a popup the screen takes no keys or clicks, and no hovers. While the popup animates, Qt
        // Quick sends the resting pointer a hover at every frame, walking down the items under it: the
        // screen's edge ends that walk (a clipping item whose mask holds no point), so the popup's dim
        // layer need not take hovers to keep them from the screen. The screen fills the window: the clip
        // cuts nothing.
        enabled: !AppManager.isRootPopup
        clip: AppManager.isRootPopup
        containmentMask: AppManager.isRootPopup ? noPoint : null
        // By address, so that the first frame (the splash) waits for the splash's types only.
        source: root.rootStatus === RootStatus.Splash ? Qt.resolvedUrl("SplashView.qml")
                : root.rootStatus === RootStatus.Login ? Qt.resolvedUrl("LoginView.qml")
                : Qt.resolvedUrl("TabNavigationView.qml")
        property bool first: true
        onLoaded: {
            if (first) {
                first = false
                return
            }
            slideIn.restart()
        }
        NumberAnimation {
            id: slideIn
            target: screenLoader
            property: "x"
            from: -root.width
            to: 0
            duration: root.transitionDuration
            easing.type: Easing.InOutQuad
        }
    }

    // Holds no point: the mask of the screen under a popup.
    Item {
        id: noPoint
        visible: false
    }

    // Return clicks the focused button, as Space does.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        const item = Window.activeFocusItem
        if (item && item.autoRepeat !== undefined && item.checkable !== undefined && item.enabled) {
            item.clicked()
            event.accepted = true
        }
    }

    // The other root screens compile in the background once the splash is on screen, so that the switch
    // to them does not wait for it. Held here: the engine keeps a type compiled while a component uses it.
    property var compiledScreens: []
    Connections {
        id: afterFirstFrame
        target: root.Window.window
        function onFrameSwapped() {
            afterFirstFrame.enabled = false
            // Qt 6.4's qmllint takes an array literal for a list without the array methods.
            root.compiledScreens = ["LoginView.qml", "TabNavigationView.qml"].map( // qmllint disable type
                page => Qt.createComponent(Qt.resolvedUrl(page), Component.Asynchronous))
        }
    }

    FocusRing {
        objectName: "focusRing"
    }

    // Option (Alt) plus the chosen key, anywhere in the window; absent while no key is chosen.
    Shortcut {
        objectName: "disconnectShortcut"
        enabled: AppManager.disconnectShortcut.length > 0
        sequence: enabled ? "Alt+" + AppManager.disconnectShortcut.toUpperCase() : ""
        context: Qt.WindowShortcut
        onActivated: RootController.disconnectByShortcut()
    }

    // Hidden, it neither shows nor takes input, and what lies beneath gets every click.
    PopupView {
        id: popup
        objectName: "popupView"
        anchors.fill: parent
        model: AppManager.rootPopup
        isShow: AppManager.isRootPopup
        // The screen beneath stops hovers itself while a popup shows.
        takesHover: false
        opacity: AppManager.isRootPopup ? 1 : 0
        enabled: AppManager.isRootPopup
        // Hidden through the empty kind, it goes at once rather than fading out as an empty card.
        visible: opacity > 0 && (AppManager.isRootPopup || AppManager.rootPopup.kind !== PopupKind.Empty)
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
        }
    }
}
