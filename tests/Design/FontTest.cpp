/*
 * Checks the table of font faces, their web links, the registering of font files and the line
 * metrics worked out from them. Names map to FontType values, FontLoader looks for matching files
 * in a folder and registers them with Qt, and FontData then reports on the face Qt finds.
 * Registration lasts for the whole process, so cases that need a face load it themselves, and a
 * case about missing faces depends on nothing having loaded them before. Log text is read from a
 * sink in memory.
 */
#include "Design/Foundation/DesignResources.h"
#include "Design/Foundation/FontData.h"
#include "Design/Foundation/FontLoader.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Design;

namespace {

// Members are built in the order declared, and each needs the one before: the logger writes to the
// sink and the loader reports to the logger. Each instance has its own sink, so text() shows just
// what this loader logged.
struct Loader {
    std::shared_ptr<vorka::log::MemorySink> sink = std::make_shared<vorka::log::MemorySink>();
    vorka::log::Logger logger{sink};
    FontLoader loader;
    explicit Loader(const QString& folder = designResources()) : loader(folder, logger) {}
    std::string text() const { return sink->text(); }
};

QString bundled(const char* face) {
    return designResources() + QStringLiteral("/") + face + QStringLiteral(".ttf");
}

} // namespace

TEST(FontType, TableKeepsOrderNamesAndFamilies) {
    const auto& all = allFontTypes();
    // Stops the case on a wrong size, since the rows below index the table directly, up to entry
    // 17.
    ASSERT_EQ(all.size(), 18u);
    struct Row {
        int order;
        const char* raw;
        const char* family;
        QFont::Weight weight;
    };
    for (const Row& row :
         {Row{0, "NotoSansKR-Bold", "Noto Sans KR", QFont::Bold},
          Row{3, "NotoSansKR-Regular", "Noto Sans KR", QFont::Normal},
          Row{8, "Pretendard-Light", "Pretendard", QFont::Light},
          Row{9, "SUIT-ExtraBold", "SUIT", QFont::ExtraBold},
          Row{11, "SUIT-SemiBold", "SUIT", QFont::DemiBold}, Row{12, "SUIT-Medium", "SUIT", QFont::Medium},
          Row{14, "SUITE-Bold", "SUITE", QFont::Bold}, Row{17, "SUITE-Regular", "SUITE", QFont::Normal}}) {
        SCOPED_TRACE(row.raw);
        const FontType type = all[std::size_t(row.order)];
        EXPECT_EQ(rawValue(type), QString::fromLatin1(row.raw));
        EXPECT_EQ(familyName(type), QString::fromLatin1(row.family));
        EXPECT_EQ(fontWeight(type), row.weight);
    }
    // The name lookup has to undo rawValue() for each type, which also rules out two types sharing
    // a name.
    for (FontType type : all)
        EXPECT_EQ(fontTypeFromRawValue(rawValue(type)), type);
    // Lookup is by exact text: a change of case, a trailing space, a bare family or a weight that
    // is not in the table finds nothing.
    for (const char* other : {"suit-medium", "SUIT-Medium ", "SUIT", "", "SUIT-Thin"})
        EXPECT_FALSE(fontTypeFromRawValue(QString::fromLatin1(other))) << other;
}

TEST(FontType, WebFontLinksGoByFamilyToTheModulesOwnStylesheets) {
    EXPECT_EQ(webFontLink(FontType::suitBold),
              QLatin1String("<link href=\"vorka-design://fonts/SUIT.css\" rel=\"stylesheet\">"));
    // The link depends on the family alone, so two weights of SUIT give the same stylesheet.
    EXPECT_EQ(webFontLink(FontType::suitExtraBold), webFontLink(FontType::suitRegular));
    // The closing .css and quote are part of the match, so SUIT.css cannot pass for SUITE.css.
    EXPECT_TRUE(webFontLink(FontType::suiteBold).contains(QLatin1String("//fonts/SUITE.css\"")));
    EXPECT_TRUE(webFontLink(FontType::notoSansBold).contains(QLatin1String("//fonts/NotoSansKR.css\"")));
    EXPECT_TRUE(webFontLink(FontType::pretendardLight).contains(QLatin1String("//fonts/Pretendard.css\"")));
    for (FontType type : allFontTypes()) {
        EXPECT_FALSE(webFontLink(type).contains(QLatin1String("http"))) << rawValue(type).toStdString();
    }
}

TEST(FontData, DerivesItsFaceFromTheExactName) {
    EXPECT_EQ(FontData("SUIT-Medium", 14, 22, -0.5).fontType(), FontType::suitMedium);
    // A name that differs by case is treated like an unknown one: the face becomes notoSansRegular
    // instead of raising an error.
    EXPECT_EQ(FontData("suit-medium", 14, 22, -0.5).fontType(), FontType::notoSansRegular);
    EXPECT_EQ(FontData("Helvetica", 14, 22, -0.5).fontType(), FontType::notoSansRegular);

    // The fallback changes the face and keeps size, line height and kerning.
    const FontData fallback = FontData("SUIT-Bold", 15, 21, -0.3).systemFallback();
    EXPECT_EQ(fallback.fontType(), FontType::notoSansRegular);
    EXPECT_EQ(fallback.size(), 15);
    EXPECT_EQ(fallback.lineHeight(), 21);
    EXPECT_EQ(fallback.kerning(), -0.3);
}

TEST(FontLoader, RegistersTheAppFacesAndRefusesARepeat) {
    // Registration is process-wide; CTest runs each case in a process of its own.
    if (QFontDatabase::hasFamily(QStringLiteral("SUIT"))) GTEST_SKIP() << "SUIT was registered earlier";
    Loader fonts;
    // An empty request is no error: nothing is returned and nothing is logged.
    EXPECT_EQ(fonts.loader.registerFonts({}), QStringList());
    EXPECT_EQ(fonts.text(), "");

    EXPECT_FALSE(FontData("SUIT-Bold", 14, 22, 0).isAvailable());
    // What went well is not printed: only the refused repeat is.
    EXPECT_EQ(fonts.loader.registerFonts(
                  {FontType::suitMedium, FontType::suitBold, FontType::pretendardBold, FontType::suitMedium}),
              QStringList({QStringLiteral("SUIT-Medium.ttf"), QStringLiteral("SUIT-Bold.ttf")}));
    EXPECT_EQ(fonts.text(),
              "[Design] unable to register font: SUIT-Medium.ttf: the face is already registered\n");
    // Qt finds each face by family and weight.
    EXPECT_TRUE(FontData("SUIT-Medium", 14, 22, 0).isAvailable());
    EXPECT_TRUE(FontData("SUIT-Bold", 14, 22, 0).isAvailable());
    // Having the SUIT family registered is not enough: isAvailable() also needs the weight that
    // was asked for.
    EXPECT_FALSE(FontData("SUIT-ExtraBold", 14, 22, 0).isAvailable());
    EXPECT_FALSE(FontData("Pretendard-Bold", 14, 22, 0).isAvailable());
}

TEST(FontLoader, MatchesFileNamesByWholeFaceNameAndReportsBadFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(bundled("SUIT-Bold"), dir.filePath("SUIT-Bold.ttf")));
    // SUIT-SemiBold is stored under the name SUITE-Bold, so the request for suiteBold can be met
    // just by matching the file name. It also puts two similar names side by side, which a loose
    // match would mix up.
    ASSERT_TRUE(QFile::copy(bundled("SUIT-SemiBold"), dir.filePath("SUITE-Bold.ttf")));
    QFile broken(dir.filePath("SUIT-Regular.ttf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    // Closing writes out the buffered bytes, so the loader finds a file with unreadable content
    // rather than an empty one.
    broken.close();

    Loader fonts(dir.path());
    // The two ways to fail differ: suitRegular has a broken file and is logged, suitMedium has no
    // file and is passed over silently.
    EXPECT_EQ(fonts.loader.registerFonts(
                  {FontType::suiteBold, FontType::suitBold, FontType::suitRegular, FontType::suitMedium}),
              QStringList({QStringLiteral("SUITE-Bold.ttf"), QStringLiteral("SUIT-Bold.ttf")}));
    EXPECT_EQ(fonts.text(), "[Design] unable to register font: SUIT-Regular.ttf: not a readable font file\n");

    // A folder that does not exist behaves like one without matching files, so the log stays
    // empty.
    Loader empty(QDir(dir.path()).filePath("missing"));
    empty.loader.registerFonts({FontType::suitBold});
    EXPECT_EQ(empty.text(), "");
}

TEST(FontData, TextStyleRuleMetrics) {
    Loader fonts;
    // The result is not checked: if the face was registered earlier in the process, this call is
    // refused as a repeat but the face is there all the same.
    fonts.loader.registerFonts({FontType::suitMedium});

    const FontData suit("SUIT-Medium", 14, 22, -0.5);
    const QFontMetricsF metrics(suit.font());
    const qreal natural = suit.naturalLineHeight();
    EXPECT_DOUBLE_EQ(natural, metrics.ascent() + metrics.descent() + metrics.leading());
    EXPECT_GT(natural, 14);
    EXPECT_EQ(suit.font().pixelSize(), 14);
    EXPECT_EQ(suit.font().letterSpacing(), -0.5);

    const FontData exact("SUIT-Medium", 14, natural, 0);
    EXPECT_DOUBLE_EQ(exact.lineSpacing(), 0);
    EXPECT_DOUBLE_EQ(exact.verticalPadding(), 0);

    // Line spacing is the line height minus the natural height, and the padding is half of that. A
    // line height 6 below natural therefore gives -6 and -3; negative values are kept, not raised
    // to zero.
    const FontData tight("SUIT-Medium", 14, natural - 6, 0);
    EXPECT_DOUBLE_EQ(tight.lineSpacing(), -6);
    EXPECT_DOUBLE_EQ(tight.verticalPadding(), -3);

    // A face that is not there measures as its size.
    const FontData missing("Pretendard-Regular", 14, 22, 0);
    EXPECT_DOUBLE_EQ(missing.naturalLineHeight(), 14);
    // 22 - 14 leaves 8, and half of that is the padding of 4.
    EXPECT_DOUBLE_EQ(missing.lineSpacing(), 8);
    EXPECT_DOUBLE_EQ(missing.verticalPadding(), 4);
    EXPECT_FALSE(missing.hasBulletGlyph());
}

TEST(FontData, RegisteredFaceCoversKorean) {
    Loader fonts;
    fonts.loader.registerFonts({FontType::suitMedium, FontType::suitBold, FontType::suitExtraBold});
    for (const char* face : {"SUIT-Medium", "SUIT-Bold", "SUIT-ExtraBold"}) {
        SCOPED_TRACE(face);
        QFont font = FontData(face, 14, 22, 0).font();
        font.setFamilies({QStringLiteral("SUIT")}); // no fallback: the face itself must hold the glyphs
        // QFontInfo tells which family Qt really chose. Without this stop, a substituted font
        // could pass the glyph checks below.
        ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("SUIT"));
        const QFontMetrics metrics(font);
        // The first two are the first and last syllables of the Hangul block; the others are
        // samples of Korean units, a Latin letter and a digit.
        for (char32_t c : {U'가', U'힣', U'일', U'원', U'분', U'A', U'1'})
            EXPECT_TRUE(metrics.inFontUcs4(c)) << int(c);
        // Compared with the font's own answer instead of a fixed true, so the check holds whether
        // or not the face has the bullet.
        EXPECT_EQ(FontData(face, 14, 22, 0).hasBulletGlyph(), metrics.inFontUcs4(0x2022));
    }
}

TEST(FontData, FallsBackToNanumForKoreanWhenTheFaceIsMissing) {
    // No face is registered in this case, so the Korean glyph must come from a font already
    // present on the machine that runs it.
    const QFont font = FontData("NotoSansKR-Medium", 14, 22, 0).font();
    EXPECT_TRUE(font.families().contains(QString::fromLatin1(fallbackFamily)));
    EXPECT_TRUE(QFontMetrics(font).inFontUcs4(U'한'));
}
