import QtQuick
import Design

// The text beside a circle label's circle: shown only with a font and a non-empty text.
CustomText {
    visible: style.isValid && text.length > 0
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
}
