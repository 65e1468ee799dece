#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A border stroked in a QML Gradient (its stops and orientation) or, without one, in a colour. The stroke is
// centred on the outline of a rounded rectangle inset by half the line width, so laying this item over a
// shape grown by half the line width on each side centres the border on the shape's edge.
class GradientStroke : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* gradient READ gradient WRITE setGradient NOTIFY strokeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY strokeChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY strokeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY strokeChanged)

public:
    explicit GradientStroke(QQuickItem* parent = nullptr);

    QObject* gradient() const { return gradient_; }
    void setGradient(QObject* gradient);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

signals:
    void strokeChanged();

private:
    QPointer<QObject> gradient_;
    QColor color_ = Qt::transparent;
    qreal lineWidth_ = 0;
    qreal radius_ = 0;
};

} // namespace Design
