#include "Design/Foundation/FontType.h"

#include "Design/Foundation/DesignResources.h"

namespace Design {

namespace {

struct Face {
    FontType type;
    const char* rawValue;
    const char* family;
    QFont::Weight weight;
};

// One table from face to family and weight; the order is the declaration order.
constexpr std::array<Face, fontTypeCount> faces{{
    {FontType::notoSansBold, "NotoSansKR-Bold", "Noto Sans KR", QFont::Bold},
    {FontType::notoSansSemiBold, "NotoSansKR-SemiBold", "Noto Sans KR", QFont::DemiBold},
    {FontType::notoSansMedium, "NotoSansKR-Medium", "Noto Sans KR", QFont::Medium},
    {FontType::notoSansRegular, "NotoSansKR-Regular", "Noto Sans KR", QFont::Normal},
    {FontType::pretendardBold, "Pretendard-Bold", "Pretendard", QFont::Bold},
    {FontType::pretendardSemiBold, "Pretendard-SemiBold", "Pretendard", QFont::DemiBold},
    {FontType::pretendardMedium, "Pretendard-Medium", "Pretendard", QFont::Medium},
    {FontType::pretendardRegular, "Pretendard-Regular", "Pretendard", QFont::Normal},
    {FontType::pretendardLight, "Pretendard-Light", "Pretendard", QFont::Light},
    {FontType::suitExtraBold, "SUIT-ExtraBold", "SUIT", QFont::ExtraBold},
    {FontType::suitBold, "SUIT-Bold", "SUIT", QFont::Bold},
    {FontType::suitSemiBold, "SUIT-SemiBold", "SUIT", QFont::DemiBold},
    {FontType::suitMedium, "SUIT-Medium", "SUIT", QFont::Medium},
    {FontType::suitRegular, "SUIT-Regular", "SUIT", QFont::Normal},
    {FontType::suiteBold, "SUITE-Bold", "SUITE", QFont::Bold},
    {FontType::suiteSemiBold, "SUITE-SemiBold", "SUITE", QFont::DemiBold},
    {FontType::suiteMedium, "SUITE-Medium", "SUITE", QFont::Medium},
    {FontType::suiteRegular, "SUITE-Regular", "SUITE", QFont::Normal},
}};

const Face& face(FontType type) {
    return faces[static_cast<std::size_t>(type)];
}

// The file name of the family's stylesheet that the module serves to its web pages, beside the font files.
const char* familyStylesheet(FontType type) {
    const int index = static_cast<int>(type);
    if (index <= static_cast<int>(FontType::notoSansRegular)) return "NotoSansKR.css";
    if (index <= static_cast<int>(FontType::pretendardLight)) return "Pretendard.css";
    if (index <= static_cast<int>(FontType::suitRegular)) return "SUIT.css";
    return "SUITE.css";
}

} // namespace

const std::array<FontType, fontTypeCount>& allFontTypes() {
    static const std::array<FontType, fontTypeCount> all = [] {
        std::array<FontType, fontTypeCount> result{};
        for (std::size_t i = 0; i < faces.size(); ++i)
            result[i] = faces[i].type;
        return result;
    }();
    return all;
}

QString rawValue(FontType type) {
    return QString::fromLatin1(face(type).rawValue);
}

std::optional<FontType> fontTypeFromRawValue(QStringView rawValue) {
    for (const Face& f : faces) {
        if (rawValue == QLatin1String(f.rawValue)) return f.type;
    }
    return std::nullopt;
}

QString familyName(FontType type) {
    return QString::fromLatin1(face(type).family);
}

QFont::Weight fontWeight(FontType type) {
    return face(type).weight;
}

QString webFontLink(FontType type) {
    return QStringLiteral("<link href=\"%1\" rel=\"stylesheet\">")
        .arg(designResourceUrl(QString::fromLatin1(familyStylesheet(type))).toString());
}

QString webFontStylesheetName(FontType type) {
    return QString::fromLatin1(familyStylesheet(type));
}

} // namespace Design
