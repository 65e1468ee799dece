/*
 * Picks the app's language from the user's list and installs its texts, loading the new translator
 * before the old one is removed so that a failure changes nothing.
 */
#include "VORKA/i18n/Translations.h"

#include <QCoreApplication>

namespace Vorka {

const QStringList& Translations::languages() {
    static const QStringList list{QStringLiteral("ko"), QStringLiteral("en")};
    return list;
}

QString Translations::languageFor(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        // "ko", "ko-KR", "en_US", "en-Latn-GB": the language is the part before the first separator.
        const QString language =
            tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        // The user's order decides: "fr-FR", "en-US", "ko-KR" gives "en", since "fr" is passed
        // over and "en" comes before "ko".
        if (languages().contains(language)) return language;
    }
    return languages().first();
}

QString Translations::file(const QString& language) {
    if (!languages().contains(language)) return {};
    return QStringLiteral(":/i18n/vorka_%1.qm").arg(language);
}

Translations::Translations() = default;

Translations::~Translations() {
    // The application object may be gone before this one, and then there is nothing to remove the
    // translator from.
    if (translator_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(translator_.get());
}

bool Translations::install(const QString& language) {
    const QString path = file(language);
    if (path.isEmpty()) return false;
    auto next = std::make_unique<QTranslator>();
    if (!next->load(path)) return false;
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_ = std::move(next);
    QCoreApplication::installTranslator(translator_.get());
    language_ = language;
    return true;
}

} // namespace Vorka
