// Draws the app icon at one size for the hicolor theme: vorka-render-icon SVG PNG SIZE.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Exits with 2 for a wrong argument count, 1 for unusable input or a failed write, and 0 once the
// PNG is saved.
int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: vorka-render-icon SVG PNG SIZE\n");
        return 2;
    }
    bool isNumber = false;
    // Text such as "48px" clears isNumber and gives 0, so it is refused like a size of 0.
    const int size = QString::fromLocal8Bit(argv[3]).toInt(&isNumber);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!isNumber || size <= 0 || !renderer.isValid()) {
        std::fprintf(stderr, "vorka-render-icon: cannot draw %s at size %s\n", argv[1], argv[3]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill whatever the drawing leaves
    // uncovered would be garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
