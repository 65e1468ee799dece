import QtQuick
import Design
import VORKA.Theme

// The theme's card shadow around the item it is put in, drawn as a rectangle rounded by `radius`.
// Put it first, so that the card is drawn over it.
DropShadow {
    readonly property Item card: parent

    x: -margin
    y: -margin
    width: card ? card.width + 2 * margin : 0
    height: card ? card.height + 2 * margin : 0
    color: Theme.cardShadow.color
    blur: Theme.cardShadow.radius
    offsetX: Theme.cardShadow.x
    offsetY: Theme.cardShadow.y
    shapeRect: Qt.rect(0, 0, card ? card.width : 0, card ? card.height : 0)
}
