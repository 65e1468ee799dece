// vorka-theme-gif <dots.svg> <out.gif> <width> <height> <rest colour> <peak colour>: animates the elements
// "dot1", "dot2", ... of an SVG as a wave and writes one cycle as a looping GIF, which is what the app's GIF
// view plays. Each dot in turn rises and turns from the rest colour to the peak colour and back; the
// frames are laid over white for their soft edges.
#include "VORKA/theme/tools/GifWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

namespace {

constexpr int framesPerSecond = 25;
constexpr double cycleSeconds = 1.2;
constexpr double riseSeconds = 0.48; // how long one dot is up
constexpr double stagger = 0.16;     // between the dots
constexpr double rise = 0.16;        // of the picture's height

QColor mix(QColor from, QColor to, double amount) {
    auto channel = [amount](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s <dots.svg> <out.gif> <width> <height> <rest colour> <peak colour>\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QSize size(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    const QColor rest = QColor(QString::fromLatin1(argv[5]));
    const QColor peak = QColor(QString::fromLatin1(argv[6]));
    if (size.isEmpty() || !rest.isValid() || !peak.isValid()) {
        std::fprintf(stderr, "bad size or colour\n");
        return 2;
    }

    QSvgRenderer renderer;
    if (!renderer.load(QString::fromLocal8Bit(argv[1])) || !renderer.elementExists(QStringLiteral("dot1"))) {
        std::fprintf(stderr, "%s has no element dot1\n", argv[1]);
        return 1;
    }
    QStringList dots;
    while (renderer.elementExists(QStringLiteral("dot%1").arg(dots.size() + 1)))
        dots << QStringLiteral("dot%1").arg(dots.size() + 1);
    const QSizeF scale(size.width() / renderer.viewBoxF().width(),
                       size.height() / renderer.viewBoxF().height());

    const int frameCount = int(std::lround(cycleSeconds * framesPerSecond));
    QList<QImage> frames;
    for (int frame = 0; frame < frameCount; ++frame) {
        const double time = double(frame) / framesPerSecond;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < dots.size(); ++i) {
            const double local = std::fmod(time - i * stagger + cycleSeconds, cycleSeconds);
            const double lift = local < riseSeconds ? std::sin(std::numbers::pi * local / riseSeconds) : 0.0;
            // The dot's shape, in its colour of the moment.
            QImage layer(size, QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            QPainter shape(&layer);
            shape.setRenderHint(QPainter::Antialiasing);
            const QRectF bounds = renderer.boundsOnElement(dots[i]);
            const QRectF target(bounds.x() * scale.width(),
                                (bounds.y() - lift * rise * renderer.viewBoxF().height()) * scale.height(),
                                bounds.width() * scale.width(), bounds.height() * scale.height());
            renderer.render(&shape, dots[i], target);
            shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shape.fillRect(layer.rect(), mix(rest, peak, lift));
            shape.end();
            painter.drawImage(0, 0, layer);
        }
        painter.end();
        frames << image;
    }

    try {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(Vorka::encodeGif(frames, 1000 / framesPerSecond, Qt::white)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
