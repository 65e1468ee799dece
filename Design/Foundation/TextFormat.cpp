#include "Design/Foundation/TextFormat.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace Design {

QString hexString(const QColor& color, bool includeAlpha) {
    if (!color.isValid()) return QStringLiteral("#000000");
    const QColor rgb = color.toRgb();
    const auto channel = [](float fraction) { return int(fraction * 255.0f); };
    const int r = channel(rgb.redF()), g = channel(rgb.greenF()), b = channel(rgb.blueF());
    if (includeAlpha) return QString::asprintf("#%02X%02X%02X%02X", r, g, b, channel(rgb.alphaF()));
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

QString localized(const QString& key) {
    return qtTrId(key.toUtf8().constData());
}

QString localized(const QString& key, const QString& comment) {
    // Ids carry no disambiguation; the comment only helps translators.
    Q_UNUSED(comment);
    return localized(key);
}

QString zeroWidthSpaced(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    QString result;
    result.reserve(text.size() * 2);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end == start) continue;
        if (!result.isEmpty()) result.append(QChar(0x200B));
        result.append(QStringView(text).mid(start, end - start));
        start = end;
    }
    return result;
}

} // namespace Design
