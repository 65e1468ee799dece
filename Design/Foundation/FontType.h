#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Design {

// The faces the module knows, by PostScript name. Declaration order is the order of allFontTypes().
enum class FontType {
    notoSansBold,
    notoSansSemiBold,
    notoSansMedium,
    notoSansRegular,
    pretendardBold,
    pretendardSemiBold,
    pretendardMedium,
    pretendardRegular,
    pretendardLight,
    suitExtraBold,
    suitBold,
    suitSemiBold,
    suitMedium,
    suitRegular,
    suiteBold,
    suiteSemiBold,
    suiteMedium,
    suiteRegular,
};

inline constexpr int fontTypeCount = 18;

const std::array<FontType, fontTypeCount>& allFontTypes();

// The face's PostScript name.
QString rawValue(FontType type);
// Exact, case-sensitive match of a whole PostScript name.
std::optional<FontType> fontTypeFromRawValue(QStringView rawValue);

QString familyName(FontType type);
// Qt picks a face by family and weight, not by its PostScript name.
QFont::Weight fontWeight(FontType type);
// The HTML head fragment that loads the family's stylesheet from the module's own resources (served to web
// pages under designResourceUrl); pages never fetch fonts from other hosts.
QString webFontLink(FontType type);
// The file name of that stylesheet ("SUIT.css"), one per family.
QString webFontStylesheetName(FontType type);

// Korean fallback when a face is neither registered nor installed (fonts-nanum).
inline constexpr const char* fallbackFamily = "NanumGothic";

} // namespace Design
