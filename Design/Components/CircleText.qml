import QtQuick
import Design

// The text beside a circle label's circle: shown only with a font and a non-empty text.
CustomText {
    property QtObject record

    visible: record !== null && record.font.isValid && record.text.length > 0
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    style: record ? record.font : Fonts.none()
    text: record ? record.text : ""
    color: record ? record.textColor : "black"
}
