import QtQuick

// A rightward drag of more than 100 px over the parent dismisses; the parent's own handlers stay active.
DragHandler {
    id: root

    signal dismissed()

    property real lastTranslation: 0

    target: null
    dragThreshold: 10
    onTranslationChanged: if (active) lastTranslation = translation.x
    onActiveChanged: {
        if (active) {
            lastTranslation = 0
        } else if (lastTranslation > 100) {
            dismissed()
        }
    }
}
