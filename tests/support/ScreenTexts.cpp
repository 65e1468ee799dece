#include "tests/support/ScreenTexts.h"

#include <QDir>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>

namespace vorka::test {

namespace {

// The properties a screen text lives in: Text, TextInput, TextEdit, buttons, and the styled runs.
const char* const textProperties[] = {"text", "placeholderText", "allText", "back"};

void collect(const QQuickItem* item, QStringList& out) {
    if (!item->isVisible() || item->opacity() <= 0.0) return;
    for (const char* name : textProperties) {
        const QVariant value = item->property(name);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) out << value.toString();
    }
    for (const QQuickItem* child : item->childItems())
        collect(child, out);
}

} // namespace

QString ScreenTexts::language() {
    const QString chosen = qEnvironmentVariable("VORKA_TEST_LANGUAGE");
    return chosen.isEmpty() ? QStringLiteral("ko") : chosen;
}

QString ScreenTexts::screenshotFolder(const QString& base) {
    const QString folder = language() == QLatin1String("ko") ? base : base + QLatin1Char('-') + language();
    QDir().mkpath(folder);
    return folder;
}

QStringList ScreenTexts::shownTexts(QQuickItem* item) {
    QStringList out;
    if (!item) return out;
    const QQuickItem* top = item->window() ? item->window()->contentItem() : item;
    collect(top, out);
    return out;
}

QStringList ScreenTexts::hangul(QQuickItem* item, const QStringList& allowed) const {
    if (language() == QLatin1String("ko")) return {};
    // Syllables, the jamo and their compatibility forms.
    static const QRegularExpression korean(QStringLiteral(
        "[\\x{AC00}-\\x{D7A3}\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{A960}-\\x{A97F}\\x{D7B0}-"
        "\\x{D7FF}]"));
    QStringList found;
    for (const QString& text : shownTexts(item)) {
        if (!text.contains(korean)) continue;
        const bool served = std::any_of(allowed.begin(), allowed.end(),
                                        [&](const QString& a) { return !a.isEmpty() && text.contains(a); });
        if (!served) found << text;
    }
    return found;
}

} // namespace vorka::test
