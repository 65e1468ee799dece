/*
 * Checks form input against regular expressions and hyphenates phone numbers. isValid takes the
 * expression text from RegexType::regex and hands it to matches, which anchors it to the whole
 * text; isValidEmail keeps a static expression of its own and uses neither.
 */
#include "VORKA/utility/InputPatterns.h"

#include <QRegularExpression>

namespace vorka::app {

QString RegexType::regex() const {
    switch (kind_) {
    case Kind::pattern:
        return format_;
    case Kind::userID:
        // The lookaheads demand at least one lower-case letter and one digit; the class then
        // limits characters and length. So abc123 passes and abcdef does not.
        return QStringLiteral(R"(^(?=.*[a-z])(?=.*\d)[a-z0-9]{6,20}$)");
    case Kind::userPassword:
        return QStringLiteral(R"(^(?=.*[a-zA-Z])(?=.*[0-9])(?=.*[!@#$%^&])[a-zA-Z0-9!@#$%^&]{8,12}$)");
    case Kind::name:
        return QStringLiteral(R"(^[가-힣a-zA-Z]{2,20}$)");
    case Kind::email:
        return QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)");
    case Kind::phone:
        // Takes digits only: 01012345678 splits into 01, 0, 1234 and 5678, while the hyphenated
        // text phoneNumberFormatted makes of it does not match.
        return QStringLiteral(R"(^01(?:0|1|[6-9])?(?:\d{3}|\d{4})?\d{4}$)");
    case Kind::subID:
        return QStringLiteral(R"(^[a-z0-9]{4,16}$)");
    case Kind::subIDPassword:
        return QStringLiteral(R"(^[a-zA-Z0-9!@#$%^&]{4,16}$)");
    }
    return {};
}

bool matches(const QString& text, const QString& pattern) {
    // The whole text, as a predicate match would take it.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.isValid() && expression.match(text).hasMatch();
}

bool isValid(const QString& text, const RegexType& type) {
    return matches(text, type.regex());
}

bool isValidEmail(const QString& text) {
    static const QRegularExpression expression(QStringLiteral(R"(^[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}$)"),
                                               QRegularExpression::CaseInsensitiveOption);
    return expression.isValid() && expression.match(text).hasMatch();
}

QString phoneNumberFormatted(const QString& text) {
    QString digits;
    // Hyphens and spaces go before the count, so a number already hyphenated is grouped afresh:
    // 01012345678 gives 010-1234-5678.
    for (const QChar c : text)
        if (c.isNumber()) digits += c;
    if (digits.size() == 10) return digits.left(3) + '-' + digits.mid(3, 3) + '-' + digits.mid(6);
    if (digits.size() == 11) return digits.left(3) + '-' + digits.mid(3, 4) + '-' + digits.mid(7);
    return text;
}

} // namespace vorka::app
