#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

namespace Vorka {

// Writes an endlessly looping GIF89a from same-sized frames. GIF knows only on/off transparency: a pixel
// at least half opaque is laid over `matte` and kept, anything fainter becomes transparent. Up to 255
// colours; when the frames hold more, every channel loses low bits until they fit.
QByteArray encodeGif(const QList<QImage>& frames, int frameDelayMs, QColor matte);

} // namespace Vorka
