import QtQuick
import Design

// A one-colour icon beside, above or below a text.
PictureLabel {
    property IconLabelData record

    picture: record ? record.icon : ""
    tinted: true
    pictureColor: record ? record.iconColor : "black"
    alignment: record ? record.iconAlignment : IconLabelAlignment.Left
    size: record ? record.size : 0
    spacing: record ? record.spacing : 0
    text: record ? record.text : ""
    textColor: record ? record.textColor : "black"
    font: record ? record.font : Fonts.none()
}
