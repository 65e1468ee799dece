import QtQuick
import Design

// An image in its own colours beside, above or below a text whose lines are centred.
PictureLabel {
    property ImageLabelData record

    picture: record ? record.image : ""
    tinted: false
    alignment: record ? record.imageAlignment : IconLabelAlignment.Left
    size: record ? record.size : 0
    spacing: record ? record.spacing : 0
    text: record ? record.text : ""
    textColor: record ? record.textColor : "black"
    font: record ? record.font : Fonts.none()
    textAlignment: Text.AlignHCenter
}
