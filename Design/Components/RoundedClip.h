#pragma once

#include "Design/Foundation/Corner.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQmlIntegration/qqmlintegration.h>

namespace Design {

// Shows a texture provider (a ShaderEffectSource of the content, hiding its source) inside a rectangle whose
// chosen corners are rounded, the pixels the outline crosses blended at their coverage, which keeps the edge
// smooth. Qt Quick clips only to rectangles and the software renderer runs no shaders: under it each corner
// is cut in place (CornerNode), and under the others the texture is drawn in device-pixel rows.
class RoundedClip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY shapeChanged)

public:
    explicit RoundedClip(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return source_; }
    void setSource(QQuickItem* source);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    int corners() const { return corners_.rawValue; }
    void setCorners(int corners);

signals:
    void sourceChanged();
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void watchProvider();

    QPointer<QQuickItem> source_;
    QMetaObject::Connection textureConnection_;
    qreal radius_ = 0;
    Corner corners_ = Corner::allCorners();
    bool shapeDirty_ = true;
};

} // namespace Design
