#include "Design/Components/CornerNode.h"

#include <QPainter>
#include <QPixmap>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Design {

qreal roundedInset(qreal y, qreal height, qreal radius, bool topCorner, bool bottomCorner) {
    if (radius <= 0) return 0;
    qreal dy = 0;
    if (topCorner && y < radius)
        dy = radius - y;
    else if (bottomCorner && y > height - radius)
        dy = y - (height - radius);
    else
        return 0;
    dy = std::min(dy, radius);
    return radius - std::sqrt(radius * radius - dy * dy);
}

bool RoundedShape::contains(QPointF p) const {
    const qreal w = size.width(), h = size.height();
    if (p.x() < 0 || p.y() < 0 || p.x() > w || p.y() > h) return false;
    const qreal r = std::max<qreal>(0, std::min({radius, w / 2, h / 2}));
    const qreal left = roundedInset(p.y(), h, r, corners.contains(Corner::topLeft()),
                                    corners.contains(Corner::bottomLeft()));
    const qreal right = roundedInset(p.y(), h, r, corners.contains(Corner::topRight()),
                                     corners.contains(Corner::bottomRight()));
    return p.x() >= left && p.x() <= w - right;
}

int RoundedShape::coverage(QPointF topLeft, QPointF across, QPointF down) const {
    int inside = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            if (contains(topLeft + across * ((i + 0.5) / 4) + down * ((j + 0.5) / 4))) ++inside;
    return inside * 16;
}

namespace {

// The device pixels the painter draws into, as an image of the given part of them.
std::optional<QImage> readBack(QPaintDevice* device, const QRect& part) {
    QImage read;
    if (device->devType() == QInternal::Image)
        read = static_cast<QImage*>(device)->copy(part);
    else if (device->devType() == QInternal::Pixmap)
        read = static_cast<QPixmap*>(device)->copy(part).toImage();
    else
        return std::nullopt;
    return read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

CornerNode::CornerNode(Role role, int corner, const QRectF& square, const RoundedShape& shape,
                       CornersBeneath* beneath, QQuickWindow* window)
    : role_(role), corner_(corner), square_(square), shape_(shape), beneath_(beneath), window_(window) {}

void CornerNode::render(const RenderState*) {
    if (!window_) return;
    auto* painter = static_cast<QPainter*>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (!painter || !painter->device()) return;
    QPaintDevice* device = painter->device();
    // Item coordinates to the device's pixels (the painter's transform holds its window and the device pixel
    // ratio); only a clip that is not turned can be cut pixel by pixel.
    const QTransform toPainter = painter->combinedTransform();
    const QTransform toDevice = matrix()->toTransform() * toPainter;
    if (toDevice.type() > QTransform::TxScale || !toDevice.isInvertible()) return;
    const QRect at =
        toDevice.mapRect(square_).toAlignedRect().intersected(QRect(0, 0, device->width(), device->height()));
    const auto now = at.isEmpty() ? std::nullopt : readBack(device, at);
    auto& kept = beneath_->pixels[corner_];
    if (role_ == Role::keep) {
        kept = now ? *now : QImage();
        beneath_->at[corner_] = at;
        return;
    }
    // Nothing kept for this place in this frame: the content is left as it drew.
    if (!now || beneath_->at[corner_] != at || kept.size() != now->size()) return;

    const QTransform toItem = toDevice.inverted();
    const QPointF origin = toItem.map(QPointF(0, 0));
    const QPointF across = toItem.map(QPointF(1, 0)) - origin;
    const QPointF down = toItem.map(QPointF(0, 1)) - origin;
    QImage out = *now;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* under = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int inside = shape_.coverage(toItem.map(QPointF(at.x() + x, at.y() + y)), across, down);
            if (inside == 256) continue;
            // Weights that add up to 256: where the content was not drawn again, both sides are the
            // same pixel and it comes back unchanged, however often the corner is cut.
            const auto mix = [&](int shift) {
                const int a = (row[x] >> shift) & 0xff, b = (under[x] >> shift) & 0xff;
                return static_cast<QRgb>((a * inside + b * (256 - inside)) >> 8) << shift;
            };
            row[x] = mix(24) | mix(16) | mix(8) | mix(0);
        }
    }
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->setOpacity(1);
    // Back to the painter's coordinates, which its transform maps onto the device.
    painter->drawImage(toPainter.inverted().mapRect(QRectF(at)), out);
    painter->restore();
}

} // namespace Design
