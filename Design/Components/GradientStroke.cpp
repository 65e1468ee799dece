/*
 * Strokes a rounded outline with a brush built afresh at each paint from either the gradient or
 * the plain colour. Setters emit strokeChanged on a real change, and the constructor turns that
 * into a repaint; a gradient that announces its own updates triggers one directly.
 */
#include "Design/Components/GradientStroke.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQmlListReference>

#include <algorithm>

namespace Design {

GradientStroke::GradientStroke(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &GradientStroke::strokeChanged, this, [this] { update(); });
}

void GradientStroke::setGradient(QObject* gradient) {
    if (gradient_ == gradient) return;
    // Otherwise the replaced gradient would go on requesting repaints.
    if (gradient_) disconnect(gradient_, nullptr, this, nullptr);
    gradient_ = gradient;
    // A Gradient says when its stops change.
    if (gradient_ && gradient_->metaObject()->indexOfSignal("updated()") >= 0)
        connect(gradient_, SIGNAL(updated()), this, SLOT(update()));
    emit strokeChanged();
}

void GradientStroke::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit strokeChanged();
}

void GradientStroke::setLineWidth(qreal width) {
    if (qFuzzyCompare(lineWidth_, width)) return;
    lineWidth_ = width;
    emit strokeChanged();
}

void GradientStroke::setRadius(qreal radius) {
    if (qFuzzyCompare(radius_, radius)) return;
    radius_ = radius;
    emit strokeChanged();
}

void GradientStroke::paint(QPainter* painter) {
    if (lineWidth_ <= 0) return;
    // The inset keeps the whole stroke inside the item: at 100 x 40 with line width 4, the outline
    // is 96 x 36 and the stroke reaches the item's edges.
    const QRectF shape = QRectF(0, 0, width(), height())
                             .adjusted(lineWidth_ / 2, lineWidth_ / 2, -lineWidth_ / 2, -lineWidth_ / 2);
    if (shape.width() < 0 || shape.height() < 0) return;
    // The radius belongs to the stroke's centre line, so radius 10 with width 4 curves at 12
    // outside and 8 inside.
    const qreal r = std::clamp<qreal>(radius_, 0, std::min(shape.width(), shape.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(shape, r, r);
    QBrush brush(color_);
    if (gradient_) {
        // Gradient.Vertical is 1: top to bottom; Horizontal: left to right.
        const bool vertical = gradient_->property("orientation").toInt() != Qt::Horizontal;
        // The gradient spans the full item, not the inset outline.
        QLinearGradient linear(QPointF(0, 0), vertical ? QPointF(0, height()) : QPointF(width(), 0));
        QQmlListReference stops(gradient_, "stops");
        for (qsizetype i = 0; stops.isValid() && i < stops.count(); ++i) {
            const QObject* stop = stops.at(i);
            // QGradient ignores positions outside 0 to 1, so a stop at 1.2 is moved to 1.
            linear.setColorAt(std::clamp(stop->property("position").toReal(), 0.0, 1.0),
                              stop->property("color").value<QColor>());
        }
        brush = QBrush(linear);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // The miter join keeps corners sharp when the radius is 0.
    painter->strokePath(path, QPen(brush, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

} // namespace Design
