#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace Design {

enum class CurrencyStyle {
    text,   // won amounts carry the word "원"
    symbol, // the locale's own currency symbol
};

// An amount given as decimal text ("1234567", "-12.5"), so that no digit is lost on the way. No code means
// won. Won amounts read "1,234,567 원" (ko_KR grouping, no fraction); any other code is written for en_US.
// Text that is no number comes back as it is.
QString currencyString(const QString& decimalAmount, const std::optional<QString>& code, CurrencyStyle style);
QString currencyString(qint64 amount, const std::optional<QString>& code, CurrencyStyle style);

// The integer with the grouping separators of the locale (the user's by default).
QString decimalString(qint64 value, const QLocale& locale = QLocale());

} // namespace Design
