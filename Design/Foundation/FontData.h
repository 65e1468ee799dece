#pragma once

#include "Design/Foundation/FontType.h"

#include <QFont>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A text style: face, size, line height and kerning, all in pixels. The text-style rule turns it into a font,
// letter spacing, line spacing (lineHeight - natural line height) and half of that as padding above and
// below, so that n lines take n x lineHeight. Nothing is clamped: a tight lineHeight gives negative values.
class FontData {
    Q_GADGET
    QML_VALUE_TYPE(fontData)
    Q_PROPERTY(QString fontName READ fontName CONSTANT)
    Q_PROPERTY(qreal size READ size CONSTANT)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(qreal kerning READ kerning CONSTANT)
    Q_PROPERTY(int fontType READ fontTypeIndex CONSTANT)
    Q_PROPERTY(bool isValid READ isValid CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QFont font READ font CONSTANT)
    Q_PROPERTY(qreal naturalLineHeight READ naturalLineHeight CONSTANT)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing CONSTANT)
    Q_PROPERTY(qreal verticalPadding READ verticalPadding CONSTANT)

public:
    // No style: what an optional style that was left out holds.
    FontData() = default;
    FontData(QString fontName, qreal size, qreal lineHeight, qreal kerning);

    const QString& fontName() const { return fontName_; }
    qreal size() const { return size_; }
    qreal lineHeight() const { return lineHeight_; }
    qreal kerning() const { return kerning_; }
    // The face named by fontName; notoSansRegular when the name is no known face.
    FontType fontType() const { return fontType_; }
    int fontTypeIndex() const { return static_cast<int>(fontType_); }
    bool isValid() const { return !fontName_.isEmpty(); }

    // Registered or installed, in the face's own family and weight.
    bool isAvailable() const;
    // The face at the fixed pixel size; Korean text falls back to the system's Nanum faces.
    QFont font() const;
    // ascent + descent + leading of the face; size when the face is not there. Looked up on every call.
    qreal naturalLineHeight() const;
    qreal lineSpacing() const { return lineHeight_ - naturalLineHeight(); }
    qreal verticalPadding() const { return lineSpacing() * 0.5; }
    Q_INVOKABLE bool hasBulletGlyph() const;
    // The same metrics in the system's font.
    Q_INVOKABLE Design::FontData systemFallback() const;

    // Field-wise, so that a record's property notices a new style.
    bool operator==(const FontData&) const = default;

private:
    QString fontName_;
    qreal size_ = 0;
    qreal lineHeight_ = 0;
    qreal kerning_ = 0;
    FontType fontType_ = FontType::notoSansRegular;
};

} // namespace Design

Q_DECLARE_METATYPE(Design::FontData)
