#pragma once

#include <QString>

#include <string>
#include <variant>

namespace vorka::app {

// The input patterns of the app's forms. Each is matched against the whole text.
class RegexType {
public:
    enum class Kind { pattern, userID, userPassword, name, email, phone, subID, subIDPassword };

    // A caller's own pattern.
    static RegexType pattern(QString format) { return RegexType(Kind::pattern, std::move(format)); }
    static RegexType userID() { return RegexType(Kind::userID); }
    static RegexType userPassword() { return RegexType(Kind::userPassword); }
    static RegexType name() { return RegexType(Kind::name); }
    static RegexType email() { return RegexType(Kind::email); }
    static RegexType phone() { return RegexType(Kind::phone); }
    static RegexType subID() { return RegexType(Kind::subID); }
    static RegexType subIDPassword() { return RegexType(Kind::subIDPassword); }

    Kind kind() const { return kind_; }
    // The pattern text of the case.
    QString regex() const;

private:
    explicit RegexType(Kind kind, QString format = {}) : kind_(kind), format_(std::move(format)) {}
    Kind kind_;
    QString format_;
};

// Whether the whole text matches the pattern; a pattern that is no valid expression matches nothing.
bool isValid(const QString& text, const RegexType& type);
bool matches(const QString& text, const QString& pattern);
// An e-mail address, letters of any case.
bool isValidEmail(const QString& text);
// The numeric characters of the text hyphenated 3-3-4 (ten) or 3-4-4 (eleven); any other count
// gives the text back unchanged.
QString phoneNumberFormatted(const QString& text);

} // namespace vorka::app
