#include "Design/Foundation/CurrencyStyle.h"

#include <gtest/gtest.h>

using namespace Design;

TEST(CurrencyString, WonAndOtherCurrencies) {
    struct Row {
        const char* amount;
        std::optional<QString> code;
        CurrencyStyle style;
        const char* expected;
    };
    const auto text = CurrencyStyle::text, symbol = CurrencyStyle::symbol;
    for (const Row& row : {
             Row{"1234567", std::nullopt, text, "1,234,567 원"},
             Row{"-1234", std::nullopt, text, "-1,234 원"},
             Row{"0", QStringLiteral("KRW"), text, "0 원"},
             Row{"1234.6", QStringLiteral("KRW"), text, "1,235 원"},
             Row{"98765432109876543210", std::nullopt, text, "98,765,432,109,876,543,210 원"},
             Row{"1234567", QStringLiteral("KRW"), symbol, "1,234,567 ₩"},
             Row{"-1234", QStringLiteral("KRW"), symbol, "-1,234 ₩"},
             Row{"1234.5", QStringLiteral("USD"), symbol, "$1,234.50"},
             Row{"1234.5", QStringLiteral("krw"), symbol, "₩1,234"}, // not won: en_US, half-even
             Row{"not a number", std::nullopt, text, "not a number"},
         }) {
        SCOPED_TRACE(row.amount);
        EXPECT_EQ(currencyString(QString::fromLatin1(row.amount), row.code, row.style),
                  QString::fromUtf8(row.expected));
    }
    EXPECT_EQ(currencyString(qint64(55000), std::nullopt, CurrencyStyle::text), QStringLiteral("55,000 원"));
}

TEST(DecimalString, GroupsByLocale) {
    EXPECT_EQ(decimalString(1234567, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("1,234,567"));
    EXPECT_EQ(decimalString(-1234567, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("-1.234.567"));
    EXPECT_EQ(decimalString(999, QLocale(QLocale::Korean, QLocale::SouthKorea)), QStringLiteral("999"));
}
