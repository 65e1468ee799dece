#include "Design/Foundation/FontType.h"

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

const char* const notoSansLink =
    "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n"
    "<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\" crossorigin>\n"
    "<link href=\"https://fonts.googleapis.com/css2?family=Noto+Sans+KR:wght@100..900&display=swap\" "
    "rel=\"stylesheet\">";
const char* const pretendardLink = "<link rel=\"stylesheet\" as=\"style\" crossorigin "
                                   "href=\"https://cdn.jsdelivr.net/gh/orioncactus/pretendard@v1.3.9/dist/"
                                   "web/static/pretendard.min.css\" />";
const char* const suitLink =
    "<link href=\"https://cdn.jsdelivr.net/gh/sun-typeface/SUIT@2/fonts/static/woff2/SUIT.css\" "
    "rel=\"stylesheet\">";
const char* const suiteLink =
    "<link href=\"https://cdn.jsdelivr.net/gh/sun-typeface/SUITE@2/fonts/static/woff2/SUITE.css\" "
    "rel=\"stylesheet\">";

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
    const int index = static_cast<int>(type);
    if (index <= static_cast<int>(FontType::notoSansRegular)) return QString::fromLatin1(notoSansLink);
    if (index <= static_cast<int>(FontType::pretendardLight)) return QString::fromLatin1(pretendardLink);
    if (index <= static_cast<int>(FontType::suitRegular)) return QString::fromLatin1(suitLink);
    return QString::fromLatin1(suiteLink);
}

} // namespace Design
