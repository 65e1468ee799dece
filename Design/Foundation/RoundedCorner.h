#pragma once

#include "Design/Foundation/Corner.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// Corner.TopLeft | Corner.TopRight ... for QML; the bits of Corner.
namespace CornerValues {
Q_NAMESPACE
QML_NAMED_ELEMENT(Corner)
enum Value {
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8,
    Top = 3,
    Bottom = 12,
    AllCorners = 15
};
Q_ENUM_NS(Value)
} // namespace CornerValues

// A rectangle with some corners rounded: the box of a field, the card of a popup or sheet. The stroke is
// centred on the outline, as a drawn border of a shape is.
class RoundedCorner : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)

public:
    explicit RoundedCorner(QQuickItem* parent = nullptr);

    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    int corners() const { return corners_.rawValue; }
    void setCorners(int corners);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();

private:
    qreal radius_ = 0;
    Corner corners_ = Corner::allCorners();
    QColor color_ = Qt::transparent;
    QColor strokeColor_ = Qt::transparent;
    qreal strokeWidth_ = 0;
};

} // namespace Design
