/*
 * Writes amounts and integers as grouped text through ICU number formatters. Amounts travel as
 * decimal text up to ICU, never through a floating-point value. Every call opens its own
 * formatter, which a smart pointer closes, and a failure at any checked step gives back the plain
 * input digits. Won gets a pattern built here, while other currencies keep the one en_US supplies.
 */
#include "Design/Foundation/CurrencyStyle.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <memory>

namespace Design {

namespace {

struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
using NumberFormat = std::unique_ptr<UNumberFormat, FormatCloser>;

NumberFormat openFormat(UNumberFormatStyle style, const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    NumberFormat format(unum_open(style, nullptr, 0, locale, nullptr, &status));
    if (U_FAILURE(status)) return nullptr;
    return format;
}

const UChar* utf16(const QString& text) {
    return reinterpret_cast<const UChar*>(text.utf16());
}

// Gives nothing when ICU rejects the text as a number or the result does not fit the buffer. A
// result of exactly 256 units still works, since the length is passed on and no terminator is
// needed.
std::optional<QString> formatDecimal(UNumberFormat* format, const QString& decimal) {
    const QByteArray number = decimal.trimmed().toLatin1();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        unum_formatDecimal(format, number.constData(), number.size(), buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256) return std::nullopt;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace

QString currencyString(const QString& decimalAmount, const std::optional<QString>& code,
                       CurrencyStyle style) {
    const QString currency = code.value_or(QStringLiteral("KRW"));
    // The comparison is case-sensitive: "krw" would be formatted through en_US.
    const bool won = currency == QStringLiteral("KRW");
    NumberFormat format = openFormat(UNUM_CURRENCY, won ? "ko_KR" : "en_US");
    if (!format) return decimalAmount;
    UErrorCode status = U_ZERO_ERROR;
    // The same status runs through the calls below. ICU functions leave a failed status in place,
    // so the one check before formatting covers them all.
    unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, utf16(currency), int32_t(currency.size()),
                          &status);
    if (won) {
        // The symbol form keeps the locale's own symbol; the text form spells the currency out.
        QString symbol;
        if (style == CurrencyStyle::text) {
            symbol = QStringLiteral("원");
        } else {
            UChar buffer[16];
            const int32_t length = unum_getSymbol(format.get(), UNUM_CURRENCY_SYMBOL, buffer, 16, &status);
            symbol = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
        }
        // A quoted symbol in the pattern, so that ICU takes it literally.
        QString quoted = symbol;
        // Inside a quoted part of an ICU pattern, a single apostrophe would end the quote, so it
        // is doubled.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        // In the text style "1234567" becomes "1,234,567 원" and "-1234" becomes "-1,234 원".
        const QString pattern = QStringLiteral("#,##0 '%1';-#,##0 '%1'").arg(quoted);
        unum_applyPattern(format.get(), false, utf16(pattern), int32_t(pattern.size()), nullptr, &status);
        // Set after the pattern, which brings fraction digits of its own. Won has no fraction, so
        // "1234.6" is rounded to "1,235".
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
        unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, 0);
    }
    if (U_FAILURE(status)) return decimalAmount;
    return formatDecimal(format.get(), decimalAmount).value_or(decimalAmount);
}

QString currencyString(qint64 amount, const std::optional<QString>& code, CurrencyStyle style) {
    return currencyString(QString::number(amount), code, style);
}

QString decimalString(qint64 value, const QLocale& locale) {
    const QByteArray name = locale.name().toLatin1();
    NumberFormat format = openFormat(UNUM_DECIMAL, name.constData());
    if (!format) return QString::number(value);
    return formatDecimal(format.get(), QString::number(value)).value_or(QString::number(value));
}

} // namespace Design
