#include "Design/Foundation/Fonts.h"

namespace Design {

FontData Fonts::fontData(const QString& fontName, qreal size, qreal lineHeight, qreal kerning) const {
    return FontData(fontName, size, lineHeight, kerning);
}

QStringList Fonts::allFontTypes() const {
    QStringList names;
    for (FontType type : Design::allFontTypes())
        names << rawValue(type);
    return names;
}

QString Fonts::familyName(const QString& fontName) const {
    return Design::familyName(FontData(fontName, 0, 0, 0).fontType());
}

QString Fonts::webFontLink(const QString& fontName) const {
    return Design::webFontLink(FontData(fontName, 0, 0, 0).fontType());
}

} // namespace Design
