import QtQuick
import QtQuick.Templates as T

// The button that shows or masks a password. It never takes the focus from the field it sits in.
T.AbstractButton {
    id: root

    property url image
    property real iconSize: 0

    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: iconSize
    implicitHeight: iconSize

    contentItem: Image {
        source: root.image
        fillMode: Image.PreserveAspectFit
        sourceSize.width: root.iconSize * 2
        sourceSize.height: root.iconSize * 2
        smooth: true
    }
}
