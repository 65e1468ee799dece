/*
 * Checks the results of the text helpers for colours, zero-width spacing and translation keys
 * against literal strings. The first two tests depend on nothing but their input. The last one
 * installs a translator in the application object, so it looks up the key before, during and after
 * that step in a fixed order.
 */
#include "Design/Foundation/TextFormat.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace Design;

TEST(HexString, TruncatesEachChannel) {
    struct Row {
        QColor color;
        const char* rgb;
        const char* rgba;
    };
    // A channel of 0.5 is 127.5 of 255: cut off it is 127, 7F, where rounding would give 80. An
    // invalid colour reads as plain black without an alpha part, even when alpha is asked for.
    for (const Row& row : {
             Row{QColor::fromRgbF(1, 0, 0, 1), "#FF0000", "#FF0000FF"},
             Row{QColor::fromRgbF(0.5, 0.5, 0.5, 0.5), "#7F7F7F", "#7F7F7F7F"},
             Row{QColor(0x12, 0xAB, 0xEF, 0x80), "#12ABEF", "#12ABEF80"},
             Row{QColor::fromHsvF(0, 0, 1), "#FFFFFF", "#FFFFFFFF"},
             Row{QColor(), "#000000", "#000000"},
         }) {
        EXPECT_EQ(hexString(row.color, false), QString::fromLatin1(row.rgb)) << row.rgb;
        EXPECT_EQ(hexString(row.color, true), QString::fromLatin1(row.rgba)) << row.rgba;
    }
}

TEST(ZeroWidthSpaced, SeparatesWholeCharacters) {
    const QChar zw(0x200B);
    EXPECT_EQ(zeroWidthSpaced(QStringLiteral("abc")), QStringLiteral("a") + zw + "b" + zw + "c");
    EXPECT_EQ(zeroWidthSpaced(QString()), QString());
    EXPECT_EQ(zeroWidthSpaced(QStringLiteral("x")), QStringLiteral("x"));
    // A base letter with its accent, a decomposed Hangul syllable and a flag stay whole.
    EXPECT_EQ(zeroWidthSpaced(QStringLiteral("e\u0301x")), QStringLiteral("e\u0301") + zw + "x");
    EXPECT_EQ(zeroWidthSpaced(QStringLiteral("\u1112\u1161\u11AB글")),
              QStringLiteral("\u1112\u1161\u11AB") + zw + "글");
    // The flag is two code points of two UTF-16 units each, so a split per unit or per code point
    // would break it.
    EXPECT_EQ(zeroWidthSpaced(QStringLiteral("🇰🇷a")), QStringLiteral("🇰🇷") + zw + "a");
}

TEST(Localized, TranslatesKnownKeysAndReturnsOthers) {
    EXPECT_EQ(localized(QStringLiteral("setting_title")), QStringLiteral("setting_title"));
    QTranslator korean;
    ASSERT_TRUE(korean.load(QStringLiteral(":/i18n/design_ko.qm")));
    QCoreApplication::installTranslator(&korean);
    EXPECT_EQ(localized(QStringLiteral("setting_title")), QStringLiteral("설정"));
    EXPECT_EQ(localized(QStringLiteral("setting_title"), QStringLiteral("screen title")),
              QStringLiteral("설정"));
    EXPECT_EQ(localized(QStringLiteral("missing_key")), QStringLiteral("missing_key"));
    // Left installed, it would translate the keys of later tests in this process.
    QCoreApplication::removeTranslator(&korean);
}
