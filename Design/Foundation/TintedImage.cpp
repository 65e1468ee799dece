#include "Design/Foundation/TintedImage.h"

#include <QPainter>

namespace Design {

namespace {

QString localPath(const QUrl& url) {
    if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
    if (url.isLocalFile()) return url.toLocalFile();
    return url.toString();
}

} // namespace

TintedImage::TintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void TintedImage::setSource(const QUrl& source) {
    if (source_ == source) return;
    source_ = source;
    image_ = source.isEmpty()
                 ? QImage()
                 : QImage(localPath(source)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!source.isEmpty() && image_.isNull())
        qWarning("TintedImage: cannot read %s", qPrintable(source.toString()));
    retint();
    emit sourceChanged();
}

void TintedImage::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    retint();
    emit colorChanged();
}

void TintedImage::retint() {
    tinted_ = image_;
    if (!tinted_.isNull()) {
        QPainter painter(&tinted_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted_.rect(), color_);
    }
    update();
}

void TintedImage::paint(QPainter* painter) {
    if (tinted_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), tinted_);
}

} // namespace Design
