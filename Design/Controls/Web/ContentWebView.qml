import QtQuick
import QtWebEngine
import DesignWeb

// The web view under every view of the module: the off-the-record profile, no page scripts unless asked,
// no access from local content to files or the network, no windows, no context menu. A link the member
// clicks opens in the browser (http and https only), once per click or key press, and the view keeps its
// page; any other navigation of the page after it has loaded, a script's included, is dropped unless
// `followsNavigation` (an ordinary web page) allows web addresses.
WebEngineView {
    id: root

    property bool pageScripts: false
    property bool followsNavigation: false
    // Set once the first page has loaded (or failed); later navigations go by the rules above.
    property bool settled: false

    profile: ContentProfile.profile
    settings.javascriptEnabled: pageScripts
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.javascriptCanPaste: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localStorageEnabled: pageScripts
    settings.pluginsEnabled: false
    settings.focusOnNavigationEnabled: false
    settings.playbackRequiresUserGesture: true
    settings.webRTCPublicInterfacesOnly: true

    onLoadingChanged: request => {
        if (request.status !== WebEngineView.LoadStartedStatus)
            settled = true
    }

    // The engine reports a script's navigation (location.href in a timer) as a link click too.
    UserGesture {
        id: gesture
        target: root
    }

    onNavigationRequested: request => {
        if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation && request.isMainFrame
                && gesture.take()) {
            request.reject()
            WebLinks.open(request.url)
            return
        }
        const allowed = !request.isMainFrame ? WebLinks.isWebUrl(request.url)
                      : !settled || (followsNavigation && WebLinks.isWebUrl(request.url))
        if (allowed)
            request.accept()
        else
            request.reject()
    }

    onNewWindowRequested: request => {
        if (request.userInitiated && gesture.take())
            WebLinks.open(request.requestedUrl)
    }
    onContextMenuRequested: request => request.accepted = true
    onFileDialogRequested: request => { request.accepted = true; request.dialogReject() }
}
