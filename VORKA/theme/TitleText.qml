import QtQuick
import Design
import VORKA.Theme

// A title in the theme's title style: bold in the primary colour when highlighted, else medium in the
// darkest grey. The text itself is the caller's.
CustomText {
    property bool highlighted: false

    style: Theme.titleFont(highlighted)
    color: Theme.titleColor(highlighted)
}
