#pragma once

#include "Design/Foundation/Corner.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// A blurred, offset copy of a shape painted behind it: a rectangle with rounded corners (shapeRect, the whole
// area when empty) together with the silhouette of an item (its alpha, drawn at sourceRect). The item is
// laid over the shadowed area grown by `margin` on every side, so that the blur and the offset have room;
// both rectangles are in the area's coordinates.
class DropShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadowChanged)
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY shadowChanged)
    Q_PROPERTY(QRectF shapeRect READ shapeRect WRITE setShapeRect NOTIFY shadowChanged)
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY shadowChanged)
    Q_PROPERTY(QRectF sourceRect READ sourceRect WRITE setSourceRect NOTIFY shadowChanged)
    Q_PROPERTY(qreal margin READ margin NOTIFY shadowChanged)

public:
    explicit DropShadow(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal blur() const { return blur_; }
    void setBlur(qreal blur);
    qreal offsetX() const { return offsetX_; }
    void setOffsetX(qreal x);
    qreal offsetY() const { return offsetY_; }
    void setOffsetY(qreal y);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    int corners() const { return corners_.rawValue; }
    void setCorners(int corners);
    QRectF shapeRect() const { return shapeRect_; }
    void setShapeRect(const QRectF& rect);
    QRectF sourceRect() const { return sourceRect_; }
    void setSourceRect(const QRectF& rect);
    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    qreal margin() const;

    // Takes a new silhouette of the source, for a change that does not alter its size.
    Q_INVOKABLE void refresh();

    void paint(QPainter* painter) override;

signals:
    void shadowChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void invalidate();

    QColor color_ = Qt::transparent;
    qreal blur_ = 0;
    qreal offsetX_ = 0;
    qreal offsetY_ = 0;
    qreal radius_ = 0;
    Corner corners_ = Corner::allCorners();
    QRectF shapeRect_;
    QRectF sourceRect_;
    QPointer<QQuickItem> source_;
    QImage silhouette_;
};

// Blurs the alpha channel of a premultiplied image in place, close to a Gaussian of the given sigma.
void blurAlpha(QImage& image, qreal sigma);

} // namespace Design
