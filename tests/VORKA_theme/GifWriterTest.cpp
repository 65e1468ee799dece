#include "VORKA/theme/tools/GifWriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QList<QImage> readAll(QByteArray gif) {
    QBuffer buffer(&gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QList<QImage> frames;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames << frame.convertToFormat(QImage::Format_ARGB32);
    return frames;
}

QImage frame(int width, int height, QRgb fill) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

} // namespace

// Qt's own GIF reader is the judge: what we write must read back pixel for pixel.
TEST(GifWriter, FramesReadBackWithTheirColoursAndTransparency) {
    QImage first = frame(40, 20, qRgba(0, 0, 0, 0));
    QImage second = frame(40, 20, qRgba(0, 0, 0, 0));
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) {
            first.setPixel(x, y, qRgb(60, 103, 232));
            second.setPixel(x + 20, y + 5, qRgb(163, 189, 249));
        }
    second.setPixel(0, 0, qRgba(255, 0, 0, 100)); // faint: dropped
    first.setPixel(39, 19, qRgba(0, 0, 0, 128));  // half: laid over the white matte

    const QList<QImage> frames = readAll(Vorka::encodeGif({first, second}, 40, Qt::white));
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].pixel(5, 5), qRgb(60, 103, 232));
    EXPECT_EQ(qAlpha(frames[0].pixel(25, 5)), 0);
    EXPECT_EQ(frames[0].pixel(39, 19), qRgb(127, 127, 127));
    EXPECT_EQ(frames[1].pixel(25, 10), qRgb(163, 189, 249));
    EXPECT_EQ(qAlpha(frames[1].pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(frames[1].pixel(0, 0)), 0);
}

// Noise fills the LZW table many times over (code width growth and resets) and has far more than 255
// colours, so the palette must be reduced; every pixel must still decode to its reduced colour.
TEST(GifWriter, NoiseSurvivesTableResetsAndPaletteReduction) {
    QImage noise(200, 150, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000 | random.bounded(0x1000000u));

    const QList<QImage> frames = readAll(Vorka::encodeGif({noise}, 100, Qt::white));
    ASSERT_EQ(frames.size(), 1);
    // Every pixel is its colour with the same low bits dropped from each channel.
    auto matchesWith = [&](int dropBits) {
        const QRgb mask = 0xFF000000 | (0x010101u * (0xFFu << dropBits & 0xFFu));
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                if (frames[0].pixel(x, y) != (noise.pixel(x, y) & mask)) return false;
        return true;
    };
    int dropBits = 0;
    while (dropBits < 8 && !matchesWith(dropBits))
        ++dropBits;
    EXPECT_GT(dropBits, 0);
    EXPECT_LT(dropBits, 8);
}

TEST(GifWriter, RefusesNoFramesAndMixedSizes) {
    EXPECT_THROW(Vorka::encodeGif({}, 40, Qt::white), std::invalid_argument);
    EXPECT_THROW(Vorka::encodeGif({frame(2, 2, 0), frame(3, 2, 0)}, 40, Qt::white), std::invalid_argument);
}
