import QtQuick
import Design
import VORKA.Theme

// The title bars' refresh button: the refresh label at its natural size, darker while hovered or pressed.
StatusButton {
    objectName: "refreshButton"
    Accessible.name: Theme.refreshButton.text
    animationDuration: 100
    label: OutlineBoxLabel { record: Theme.refreshButton; width: implicitWidth }
    press: OutlineBoxLabel { record: Theme.refreshButtonPressed; width: implicitWidth }
    hover: OutlineBoxLabel { record: Theme.refreshButtonPressed; width: implicitWidth }
}
