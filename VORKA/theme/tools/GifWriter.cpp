/*
 * Encodes equally sized images as an endlessly looping GIF with one palette for all frames.
 * encodeGif() checks and converts the frames, collects their colours, coarsening them until they
 * fit, and only then writes anything, because the palette size decides both the header and the LZW
 * code width. The second walk over the pixels repeats the alpha test, flatten() and reduce() with
 * the final dropBits, so each visible pixel finds its colour in the palette.
 */
#include "VORKA/theme/tools/GifWriter.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace Vorka {

namespace {

constexpr int transparentIndex = 0;

// Low byte first, as GIF stores numbers. Higher bits are dropped, so values must lie between 0 and
// 65535.
void put16(QByteArray& out, int value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// GIF pixels are either clear or solid, so a translucent one is blended onto matte. Adding 127
// rounds to nearest: red 200 at alpha 128 over 0 gives (25600 + 127) / 255 = 100. The input must
// not be premultiplied.
QRgb flatten(QRgb pixel, QColor matte) {
    const int a = qAlpha(pixel);
    auto mix = [a](int front, int back) { return (front * a + back * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(pixel), matte.red()), mix(qGreen(pixel), matte.green()),
                mix(qBlue(pixel), matte.blue()));
}

// Clears the low bits so that near colours merge: with dropBits 3, a channel of 0xAD becomes 0xA8.
QRgb reduce(QRgb pixel, int dropBits) {
    const int mask = 0xFF << dropBits & 0xFF;
    return qRgb(qRed(pixel) & mask, qGreen(pixel) & mask, qBlue(pixel) & mask);
}

// LZW with variable code width, as GIF's image data wants it, packed into 255-byte sub-blocks.
QByteArray compress(const QByteArray& indices, int minCodeSize) {
    QByteArray packed;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    QHash<quint32, int> table; // (prefix code << 8 | byte) -> code

    // Codes fill each byte from its lowest bit. At most 7 bits wait between calls and a code adds
    // at most 12, so 32 bits are enough.
    auto emitCode = [&](int code) {
        bitBuffer |= quint32(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            packed.append(char(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };

    emitCode(clearCode);
    int prefix = -1;
    // Indices 1 1 1 with minCodeSize 2 give the codes 4 (clear), 1, 6 and 5 (end): writing the
    // first 1 stores the pair 1 1 as code 6, which then covers the other two.
    for (char c : indices) {
        const int byte = quint8(c);
        if (prefix < 0) {
            prefix = byte;
            continue;
        }
        const quint32 key = quint32(prefix) << 8 | quint32(byte);
        const auto found = table.constFind(key);
        if (found != table.constEnd()) {
            prefix = *found;
            continue;
        }
        emitCode(prefix);
        // Codes have at most 12 bits. Once all 4096 are used, a clear code makes the decoder drop
        // its table at the same point as this one.
        if (nextCode < 4096) {
            table.insert(key, nextCode++);
            // The decoder widens one code later than the encoder adds the entry.
            if (nextCode > (1 << codeSize) && codeSize < 12) ++codeSize;
        } else {
            emitCode(clearCode);
            table.clear();
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        prefix = byte;
    }
    if (prefix >= 0) emitCode(prefix);
    emitCode(endCode);
    if (bitCount > 0) packed.append(char(bitBuffer & 0xFF));

    QByteArray blocks;
    // 600 bytes become blocks of 255, 255 and 90, each after its length; the zero length that
    // follows ends the data.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, packed.size() - at);
        blocks.append(char(length));
        blocks.append(packed.constData() + at, length);
    }
    blocks.append(char(0));
    return blocks;
}

} // namespace

QByteArray encodeGif(const QList<QImage>& frames, int frameDelayMs, QColor matte) {
    if (frames.isEmpty()) throw std::invalid_argument("no frames");
    const QSize size = frames.first().size();
    QList<QImage> argb;
    for (const QImage& frame : frames) {
        if (frame.size() != size) throw std::invalid_argument("frames differ in size");
        argb << frame.convertToFormat(QImage::Format_ARGB32);
    }

    // One palette for all frames: index 0 is transparent. Seven dropped bits leave at most 8 colours.
    QHash<QRgb, int> palette;
    QList<QRgb> colours;
    int dropBits = 0;
    for (;; ++dropBits) {
        palette.clear();
        // Black only fills slot 0 here and stays out of palette, so a solid black pixel gets its
        // own index and is not drawn clear.
        colours = {qRgb(0, 0, 0)};
        for (const QImage& frame : argb)
            for (int y = 0; y < size.height(); ++y) {
                const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    if (qAlpha(line[x]) < 128) continue;
                    const QRgb colour = reduce(flatten(line[x], matte), dropBits);
                    if (!palette.contains(colour)) {
                        palette.insert(colour, int(colours.size()));
                        colours << colour;
                    }
                }
            }
        if (colours.size() <= 256) break;
    }
    int tableBits = 1;
    // The table length must be a power of two: 5 colours need 3 bits, and the 3 spare entries are
    // written as black.
    while ((1 << tableBits) < colours.size())
        ++tableBits;
    // GIF's LZW starts at 2 bits or more, even when the table has only two entries.
    const int minCodeSize = std::max(2, tableBits);

    QByteArray out("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0x80 | (tableBits - 1) << 4 | (tableBits - 1))); // global table, its size
    out.append(char(transparentIndex));                              // background
    out.append(char(0));                                             // aspect
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb colour = i < colours.size() ? colours[i] : 0;
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    // Loop forever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    put16(out, 0);
    out.append(char(0));

    for (const QImage& frame : argb) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x08 | 0x01)); // restore to background after each frame, transparency on
        // GIF counts in hundredths of a second, so 45 ms is stored as 5 and anything under 5 ms as
        // 0.
        put16(out, (frameDelayMs + 5) / 10);
        out.append(char(transparentIndex));
        out.append(char(0));

        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out.append(char(0));

        QByteArray indices;
        indices.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < size.width(); ++x)
                indices.append(char(qAlpha(line[x]) < 128
                                        ? transparentIndex
                                        : palette.value(reduce(flatten(line[x], matte), dropBits))));
        }
        out.append(char(minCodeSize));
        out.append(compress(indices, minCodeSize));
    }
    out.append(char(0x3B));
    return out;
}

} // namespace Vorka
