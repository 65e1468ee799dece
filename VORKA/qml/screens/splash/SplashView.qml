import QtQuick
import Design
import VORKA.Theme
import VORKA.ViewModels
import VORKA.Window

// The first screen: the product icon on the primary colour while the splash view model decides where to
// go (the update popup, the main screens or the sign-in screen).
Item {
    id: root
    objectName: "splashView"
    Accessible.role: Accessible.Pane
    Accessible.name: Qt.application.name

    property color background: Theme.primaryMain
    property real logoSize: 122
    readonly property SplashViewModel viewModel: ScreenModels.splash(root)

    Rectangle {
        anchors.fill: parent
        color: root.background
    }
    Image {
        objectName: "icon"
        anchors.centerIn: parent
        width: root.logoSize
        fillMode: Image.PreserveAspectFit
        source: Theme.image("App_Full_Icon")
        sourceSize.width: root.logoSize * 2
    }
    WindowSize {}

    Component.onCompleted: viewModel.start()
}
