#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

namespace Vorka {

// The app's texts: "ko" (the default) and "en", compiled into the binary. One instance installs one
// language into the application at a time; destroying it removes it again.
class Translations {
public:
    static const QStringList& languages();
    // The first of the user's languages (QLocale::uiLanguages order) that the app has; Korean otherwise.
    static QString languageFor(const QStringList& uiLanguages);
    // ":/i18n/vorka_<language>.qm", or "" for a language the app does not have.
    static QString file(const QString& language);

    Translations();
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Replaces the installed language. False, with nothing changed, for a language the app does not have
    // or a file that does not load.
    bool install(const QString& language);
    // The language installed, or "".
    QString language() const { return language_; }

private:
    std::unique_ptr<QTranslator> translator_;
    QString language_;
};

} // namespace Vorka
