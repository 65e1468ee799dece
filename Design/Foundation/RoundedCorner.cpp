#include "Design/Foundation/RoundedCorner.h"

#include <QPainter>

namespace Design {

RoundedCorner::RoundedCorner(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &RoundedCorner::shapeChanged, this, [this] { update(); });
}

void RoundedCorner::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_, radius)) return;
    radius_ = radius;
    emit shapeChanged();
}

void RoundedCorner::setCorners(int corners) {
    if (corners_.rawValue == corners) return;
    corners_ = Corner(corners);
    emit shapeChanged();
}

void RoundedCorner::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit shapeChanged();
}

void RoundedCorner::setStrokeColor(const QColor& color) {
    if (strokeColor_ == color) return;
    strokeColor_ = color;
    emit shapeChanged();
}

void RoundedCorner::setStrokeWidth(qreal width) {
    if (qFuzzyCompare(strokeWidth_, width)) return;
    strokeWidth_ = width;
    emit shapeChanged();
}

void RoundedCorner::paint(QPainter* painter) {
    const QPainterPath path = roundedCornerPath(QRectF(0, 0, width(), height()), radius_, corners_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, color_);
    if (strokeWidth_ > 0 && strokeColor_.alpha() > 0) {
        QPen pen(strokeColor_, strokeWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        painter->strokePath(path, pen);
    }
}

} // namespace Design
