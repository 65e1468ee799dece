import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// A popup button: the caller's label, no look of its own. A label that asks to fill its width in a layout
// (the box labels do) makes the button do the same.
T.AbstractButton {
    id: root

    property Component label

    // It has no hover look; taking no hover keeps the whole card out of the hover delivery that the
    // window repeats at every frame of an animation while the pointer rests over it.
    hoverEnabled: false
    padding: 0
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    readonly property bool fills: loader.item !== null && loader.item.Layout.fillWidth
    Layout.fillWidth: fills
    Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter

    // No style replaces this content item, so it is made with the control anyway and its id costs nothing.
    contentItem: Loader { // qmllint disable deferred-property-id
        id: loader
        sourceComponent: root.label
    }
}
