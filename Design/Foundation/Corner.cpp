/*
 * Builds painter paths for two shapes drawn from a rectangle: an outline with chosen corners
 * rounded, and separate strips along chosen edges. Both functions depend on their arguments alone
 * and leave painting to the caller.
 */
#include "Design/Foundation/Corner.h"

namespace Design {

QPainterPath roundedCornerPath(const QRectF& rect, qreal radius, Corner corners) {
    const auto radiusOf = [&](Corner c) { return corners.contains(c) ? radius : 0.0; };
    const qreal tl = radiusOf(Corner::topLeft()), tr = radiusOf(Corner::topRight());
    const qreal bl = radiusOf(Corner::bottomLeft()), br = radiusOf(Corner::bottomRight());
    const auto circle = [](qreal cx, qreal cy, qreal r) { return QRectF(cx - r, cy - r, 2 * r, 2 * r); };

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    // Qt measures angles anticlockwise from three o'clock, so 90 with a sweep of -90 runs
    // clockwise from top to right. For a 100 by 50 rectangle at the origin and radius 10, the line
    // stops at (90, 0) and the arc ends at (100, 10). A sharp corner has radius 0: the line has
    // already reached it.
    path.arcTo(circle(rect.right() - tr, rect.top() + tr, tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(circle(rect.right() - br, rect.bottom() - br, br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(circle(rect.left() + bl, rect.bottom() - bl, bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    // This arc ends at the starting point, which closes the outline.
    path.arcTo(circle(rect.left() + tl, rect.top() + tl, tl), 180, -90);
    return path;
}

QPainterPath edgeBorderPath(const QRectF& rect, qreal thickness, const std::vector<Edge>& edges) {
    QPainterPath path;
    for (Edge edge : edges) {
        switch (edge) {
        case Edge::top:
            path.addRect(rect.left(), rect.top(), rect.width(), thickness);
            break;
        case Edge::leading:
            path.addRect(rect.left(), rect.top(), thickness, rect.height());
            break;
        case Edge::bottom:
            path.addRect(rect.left(), rect.bottom() - thickness, rect.width(), thickness);
            break;
        case Edge::trailing:
            path.addRect(rect.right() - thickness, rect.top(), thickness, rect.height());
            break;
        }
    }
    return path;
}

} // namespace Design
