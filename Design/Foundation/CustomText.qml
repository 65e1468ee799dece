import QtQuick
import Design

// A text in a text style: the face at its pixel size, the style's kerning, every line lineHeight high and
// the glyphs centred in it, so that n lines are n x lineHeight.
Text {
    id: root

    property fontData style

    font: style.font
    lineHeightMode: Text.FixedHeight
    lineHeight: style.isValid ? style.lineHeight : style.naturalLineHeight
    // Qt puts a line's glyphs at the top of its fixed-height box; the rule puts half the spacing above.
    topPadding: style.isValid ? style.verticalPadding : 0
    bottomPadding: style.isValid ? -style.verticalPadding : 0
}
