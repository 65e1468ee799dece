#pragma once

#include "Design/Foundation/Corner.h"

#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRenderNode>

#include <array>

namespace Design {

// What the rounded corners of a rectangle of the given height cut away from a side at height y: the
// horizontal distance from that side to the outline. Zero outside the corner bands.
qreal roundedInset(qreal y, qreal height, qreal radius, bool topCorner, bool bottomCorner);

// A rectangle whose chosen corners are rounded, in its item's coordinates.
struct RoundedShape {
    QSizeF size;
    qreal radius = 0;
    Corner corners;
    bool contains(QPointF point) const;
    // The share of a device pixel inside, in 256ths (4 x 4 samples, so a multiple of 16), the pixel given
    // by its top left corner in item coordinates and the item coordinates of a device pixel's two sides.
    int coverage(QPointF topLeft, QPointF across, QPointF down) const;
};

// What lies beneath each corner of one clip, as its keeping nodes read it in the frame being drawn.
struct CornersBeneath {
    std::array<QImage, 4> pixels;
    std::array<QRect, 4> at;
};

// One corner of a rounded clip drawn in place by the software renderer, whose painter draws into memory
// that can be read back. Beneath the content, a keeping node reads the device pixels under its corner;
// above it, a cutting node puts them back outside the outline and, on it, blends them with what the
// content drew, by the share of each pixel inside. A pixel that was not drawn again in the frame reads the
// same on both sides and stays exactly as it was. Each corner is a node of its own, so a frame that
// repaints no corner (an animation in a card's middle) costs nothing here.
class CornerNode : public QSGRenderNode {
public:
    enum class Role { keep, cut };

    CornerNode(Role role, int corner, const QRectF& square, const RoundedShape& shape,
               CornersBeneath* beneath, QQuickWindow* window);

    void render(const RenderState* state) override;
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return square_; }

private:
    Role role_;
    int corner_;
    QRectF square_;
    RoundedShape shape_;
    CornersBeneath* beneath_;
    QPointer<QQuickWindow> window_;
};

} // namespace Design
