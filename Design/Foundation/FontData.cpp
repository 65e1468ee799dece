#include "Design/Foundation/FontData.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace Design {

namespace {

// A name that no face carries, so that the style is drawn in the system's own font.
const char* const systemFontName = ".SFUI-Regular";

} // namespace

FontData::FontData(QString fontName, qreal size, qreal lineHeight, qreal kerning)
    : fontName_(std::move(fontName)), size_(size), lineHeight_(lineHeight), kerning_(kerning),
      fontType_(fontTypeFromRawValue(fontName_).value_or(FontType::notoSansRegular)) {}

bool FontData::isAvailable() const {
    const auto type = fontTypeFromRawValue(fontName_);
    if (!type) return false;
    const QString family = familyName(*type);
    const int weight = fontWeight(*type);
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles) {
        if (QFontDatabase::weight(family, style) == weight) return true;
    }
    return false;
}

QFont FontData::font() const {
    QFont result;
    if (const auto type = fontTypeFromRawValue(fontName_)) {
        result.setFamilies({familyName(*type), QString::fromLatin1(fallbackFamily)});
        result.setWeight(fontWeight(*type));
    } else {
        result.setFamilies({QString::fromLatin1(fallbackFamily)});
    }
    result.setPixelSize(qMax(1, qRound(size_)));
    result.setLetterSpacing(QFont::AbsoluteSpacing, kerning_);
    result.setKerning(true);
    return result;
}

qreal FontData::naturalLineHeight() const {
    if (!isAvailable()) return size_;
    const QFontMetricsF metrics(font());
    return metrics.ascent() + metrics.descent() + metrics.leading();
}

bool FontData::hasBulletGlyph() const {
    if (!isAvailable()) return false;
    // The face itself, without the Korean fallback behind it.
    QFont face = font();
    face.setFamilies({familyName(fontType_)});
    return QFontMetricsF(face).inFontUcs4(0x2022);
}

FontData FontData::systemFallback() const {
    return FontData(QString::fromLatin1(systemFontName), size_, lineHeight_, kerning_);
}

} // namespace Design
