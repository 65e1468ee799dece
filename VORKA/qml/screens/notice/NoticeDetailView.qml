import QtQuick
import QtQuick.Layouts
import Design
import VORKA.Theme
import VORKA.App
import VORKA.ViewModels
import VORKA.Window
import VORKA.Screens

// One notice: the title bar with back and refresh over the card with the notice's title and body. Every
// appearance loads the notice again under the card's loading layer.
Item {
    id: root
    objectName: "noticeDetailView"
    Accessible.role: Accessible.Pane
    Accessible.name: viewModel.title

    // The notice's destination, which carries its number whole; the screen is made for it.
    required property navigation destination
    property real spacing: 10
    property real horizontal: 30
    property real vertical: 25
    property real bottomSpace: 0
    property color background: Theme.primaryBase
    // The card's, and its loading layer's.
    property color cardBackground: Theme.white
    property real cornerRadius: 15

    readonly property NoticeDetailViewModel viewModel: ScreenModels.noticeDetail(root, root.destination)
    readonly property Item content: contentLoader.item

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: root.vertical
        anchors.bottomMargin: root.vertical
        spacing: root.spacing

        NavigationTitleView {
            objectName: "titleBar"
            Layout.fillWidth: true
            title: qsTrId("Announcement")
            isShowPrev: true
            isShowRefresh: true
            iconSize: 24
            iconColor: Theme.gray50
            horizontal: 30
            onBackRequested: NavigationManager.back()
            onRefreshRequested: root.viewModel.refreshPage(true)
        }
        // The card's file is read, and the web views' module loaded with it, only when a notice opens, and
        // in the background: the module brings Qt WebEngine in, whose libraries take a while to load the
        // first time. Meanwhile the card's loading layer is already on screen.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: root.horizontal
            Layout.rightMargin: root.horizontal
            Layout.bottomMargin: root.bottomSpace

            Loader {
                id: contentLoader
                objectName: "content"
                anchors.fill: parent
                asynchronous: true

                function load() {
                    setSource(Qt.resolvedUrl("NoticeDetailContentView.qml"),
                              { viewModel: root.viewModel, background: root.cardBackground,
                                cornerRadius: root.cornerRadius })
                }
            }
            LoadingCover {
                objectName: "cover"
                anchors.fill: parent
                visible: root.viewModel.isShowIndicator || contentLoader.status !== Loader.Ready
                radius: root.cornerRadius
                color: root.cardBackground
            }
        }
    }

    // For the benchmarks: the frames that first show the loading layer and the notice's body.
    readonly property bool bodyShown: content !== null && content.body !== null && content.body.documentHeight > 0
                                      && !root.viewModel.isShowIndicator
    onBodyShownChanged: {
        if (bodyShown)
            Tracing.markFrame("notice-body")
    }

    // The card is asked for once a frame has shown the layer and the GL context the web engine shares is
    // made (on a worker thread, the first time): the engine's set-up, which the module's load posts to this
    // thread, then comes after both.
    property bool cardWanted: false
    readonly property bool cardCanLoad: cardWanted && WebViewSetup.ready
    onCardCanLoadChanged: {
        if (cardCanLoad)
            contentLoader.load()
    }
    function loadAfterFrame() {
        const window = root.Window.window
        if (!window) {
            root.cardWanted = true
            WebViewSetup.prepare()
            return
        }
        const load = function() {
            window.frameSwapped.disconnect(load)
            root.cardWanted = true
            WebViewSetup.prepare()
        }
        window.frameSwapped.connect(load)
    }

    Component.onCompleted: {
        Tracing.markFrame("notice-cover")
        viewModel.refreshPage(true)
        loadAfterFrame()
    }
}
