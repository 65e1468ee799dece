#pragma once

#include <QColor>
#include <QString>

namespace Design {

// "#RRGGBB", or "#RRGGBBAA" with alpha: each channel as a fraction x 255, truncated. An invalid colour gives
// "#000000".
QString hexString(const QColor& color, bool includeAlpha);

// The user-visible text of a localisation key from the installed translations; the key itself when there
// is none.
QString localized(const QString& key);
QString localized(const QString& key, const QString& comment);

// The characters (grapheme clusters) joined by U+200B, so that a line may break between any two of them.
QString zeroWidthSpaced(const QString& text);

} // namespace Design
